#include "ui/ConfigForm1.h"

#include "common/StrictInt.h"
#include "ui/ErrorBoxDialog.h"
#include "ui/FormStyle.h"
#include "ui/SpinUpDown.h"
#include "ui/TitleBarHints.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <utility>

namespace {

// The client area: 8 px of margin right of the group boxes and below "OK", as at the left and top.
constexpr int ClientWidth = 457;
constexpr int ClientHeight = 337;

} // namespace

TConfigForm::TConfigForm(Settings &settings, ErrorSink showError, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_settings(settings), m_showError(std::move(showError)) {
    if (!m_showError)
        m_showError = [this](const QString &text) { showErrorBox(this, text); };
    setWindowTitle(QStringLiteral("Konfiguration"));
    setFixedSize(ClientWidth, ClientHeight);
    applyFormStyle(this);

    grpOther = addGroupBox(this, QStringLiteral("Allgemein"), 8, 8, 441, 65);
    Label1 = addLabel(grpOther, QStringLiteral("Teilgröße (In MByte):"), 8, 16);
    edtPartSize = addEdit(grpOther, 16, 32, 81);
    UpDown = new SpinUpDown(edtPartSize, grpOther);
    UpDown->setGeometry(97, 32, 15, 21);
    UpDown->setRange(DialogMinPartSizeMB, DialogMaxPartSizeMB);
    nameEntry(Label1, edtPartSize);

    // The two slots' proxy groups differ only in their caption and height.
    const auto proxyGroup = [&](int slot, int top, QLabel *&serverLabel, QLineEdit *&server,
                                QLabel *&portLabel, QLineEdit *&port) {
        auto *group = addGroupBox(this, QStringLiteral("Proxy für Downloadthread %1").arg(slot), 8,
                                  top, 441, 105);
        serverLabel = addLabel(group, QStringLiteral("Proxyserver:"), 8, 16);
        server = addEdit(group, 16, 32, 409);
        portLabel = addLabel(group, QStringLiteral("Proxyport:"), 8, 56);
        port = addEdit(group, 16, 72, 121);
        // Both groups have the same captions; the group's title tells the two slots apart.
        for (const auto &[label, entry] :
             {std::pair{serverLabel, server}, std::pair{portLabel, port}}) {
            nameEntry(label, entry);
            entry->setAccessibleDescription(group->title());
        }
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
        centreOnScreen(this);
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

void TConfigForm::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    askForTitleBarAlone(*this);
}

void TConfigForm::closeEvent(QCloseEvent *event) {
    // The window manager's close (Alt+F4) is refused: only "OK" leaves the dialog. A close by the
    // program itself, as when the application quits, goes ahead.
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}
