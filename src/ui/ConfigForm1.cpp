#include "ui/ConfigForm1.h"

#include "common/StrictInt.h"
#include "ui/SpinUpDown.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cstdint>

namespace {

// The client area: 8 px of margin right of the group boxes and below "OK", as at the left and top.
constexpr int ClientWidth = 457;
constexpr int ClientHeight = 337;

QLabel *label(const QString &caption, QWidget *group, int left, int top) {
    auto *l = new QLabel(caption, group);
    l->move(left, top);
    l->adjustSize(); // sized to its text, so no font cuts it off
    return l;
}

QLineEdit *edit(QWidget *group, int left, int top, int width, int height) {
    auto *e = new QLineEdit(group);
    e->setGeometry(left, top, width, height);
    return e;
}

} // namespace

TConfigForm::TConfigForm(Settings &settings, ErrorSink showError, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_settings(settings), m_showError(std::move(showError)) {
    setWindowTitle(QStringLiteral("Konfiguration"));
    setFixedSize(ClientWidth, ClientHeight);
    // The controls are placed for a group box whose caption sits on its frame line, so that the
    // first row at 16 px is clear of the frame; styles that put the caption above the frame would
    // draw the line through that row. A style sheet decides the fonts of the widgets below it, so
    // it names the dialog's font as well.
    setStyleSheet(QStringLiteral(
        "* { font-family: \"MS Sans Serif\"; font-size: 8pt; }"
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; top: 0px; padding: 0px 2px; }"));

    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    grpOther = new QGroupBox(QStringLiteral("Allgemein"), this);
    grpOther->setGeometry(8, 8, 441, 65);
    Label1 = label(QStringLiteral("Teilgröße (In MByte):"), grpOther, 8, 16);
    edtPartSize = edit(grpOther, 16, 32, 81, 21);
    UpDown = new SpinUpDown(edtPartSize, grpOther);
    UpDown->setGeometry(97, 32, 15, 21);
    UpDown->setRange(0, 100);

    // The two slots' proxy groups differ only in their caption and height.
    const auto proxyGroup = [&](int slot, int top, QLabel *&serverLabel, QLineEdit *&server,
                                QLabel *&portLabel, QLineEdit *&port) {
        auto *group = new QGroupBox(QStringLiteral("Proxy für Downloadthread %1").arg(slot), this);
        group->setGeometry(8, top, 441, 105);
        serverLabel = label(QStringLiteral("Proxyserver:"), group, 8, 16);
        server = edit(group, 16, 32, 409, 21);
        portLabel = label(QStringLiteral("Proxyport:"), group, 8, 56);
        port = edit(group, 16, 72, 121, 21);
        return group;
    };
    grpProxy1 = proxyGroup(1, 80, Label2, edtProxyServer1, Label3, edtProxyPort1);
    grpProxy2 = proxyGroup(2, 192, Label4, edtProxyServer2, Label5, edtProxyPort2);

    btnSave = new QPushButton(QStringLiteral("OK"), this);
    btnSave->setGeometry(190, 304, 75, 25);
    // Not a default button: Enter in a field does not close the dialog behind the user's back.
    btnSave->setAutoDefault(false);
    btnSave->setDefault(false);
    connect(btnSave, &QPushButton::clicked, this,
            [this] { runGuarded(m_showError, [this] { btnSaveClick(); }); });

    setTabOrder(UpDown, edtPartSize);
    setTabOrder(edtPartSize, edtProxyServer1);
    setTabOrder(edtProxyServer1, edtProxyPort1);
    setTabOrder(edtProxyPort1, edtProxyServer2);
    setTabOrder(edtProxyServer2, edtProxyPort2);
    setTabOrder(edtProxyPort2, btnSave);
}

void TConfigForm::openFromSettings() {
    // The spin control holds a 16-bit position: the low 16 bits of the part size, with sign.
    UpDown->setPosition(static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_settings.PartSizeMB) & 0xFFFFu)));
    edtProxyServer1->setText(m_settings.ProxyServer1);
    edtProxyPort1->setText(QString::number(m_settings.ProxyPort1));
    edtProxyServer2->setText(m_settings.ProxyServer2);
    edtProxyPort2->setText(QString::number(m_settings.ProxyPort2));

    if (!m_centred) {
        centreOnScreen();
        m_centred = true;
    }
    if (isVisible()) {
        raise();
        activateWindow();
    } else {
        show();
    }
}

void TConfigForm::btnSaveClick() {
    if (edtProxyPort1->text().isEmpty())
        edtProxyPort1->setText(QStringLiteral("0"));
    if (edtProxyPort2->text().isEmpty())
        edtProxyPort2->setText(QStringLiteral("0"));
    m_settings.PartSizeMB = UpDown->position();
    m_settings.ProxyServer1 = edtProxyServer1->text();
    m_settings.ProxyPort1 = strictToInt(edtProxyPort1->text());
    m_settings.ProxyServer2 = edtProxyServer2->text();
    m_settings.ProxyPort2 = strictToInt(edtProxyPort2->text());
    hide();
}

void TConfigForm::closeEvent(QCloseEvent *event) {
    // The window manager's close (Alt+F4) is refused: only "OK" leaves the dialog. A close by the
    // program itself, as when the application quits, goes ahead.
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TConfigForm::centreOnScreen() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}
