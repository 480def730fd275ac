#include "ui/MainForm1.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <utility>

namespace {

QGroupBox *groupBox(QWidget *parent, const char *caption, int left, int top, int width,
                    int height) {
    auto *box = new QGroupBox(QString::fromUtf8(caption), parent);
    box->setGeometry(left, top, width, height);
    return box;
}

// Labels take the size of their text, so a wider fallback font never clips them.
QLabel *label(QWidget *parent, const char *caption, int left, int top) {
    auto *lbl = new QLabel(QString::fromUtf8(caption), parent);
    lbl->move(left, top);
    lbl->adjustSize();
    return lbl;
}

// A status line runs to the right edge of its group: the progress texts are longer than the
// text it starts with.
QLabel *statusLine(QGroupBox *parent, int left, int top) {
    QLabel *lbl = label(parent, "Keine Aktion", left, top);
    lbl->resize(parent->width() - left - 8, lbl->height());
    return lbl;
}

QLineEdit *edit(QWidget *parent, int left, int top, int width) {
    auto *edt = new QLineEdit(parent);
    edt->setGeometry(left, top, width, 21);
    return edt;
}

QPushButton *button(QWidget *parent, const char *caption, int top) {
    auto *btn = new QPushButton(QString::fromUtf8(caption), parent);
    btn->setGeometry(8, top, 113, 25);
    btn->setAutoDefault(false);
    return btn;
}

} // namespace

void TMainForm::buildControls() {
    grpProjekt = groupBox(this, "Projektinformationen", 8, 8, 521, 185);
    Label1 = label(grpProjekt, "URL:", 8, 16);
    edtIn = edit(grpProjekt, 24, 32, 481);
    Label2 = label(grpProjekt, "HTTP Benutzer:", 8, 56);
    edtUser = edit(grpProjekt, 24, 72, 481);
    Label3 = label(grpProjekt, "HTTP Passwort:", 8, 96);
    edtPass = edit(grpProjekt, 24, 112, 481);
    edtPass->setEchoMode(QLineEdit::Password);
    Label4 = label(grpProjekt, "Ausgabedatei:", 8, 136);
    edtOut = edit(grpProjekt, 24, 152, 449);
    spOut = new QToolButton(grpProjekt);
    spOut->setText(QStringLiteral("..."));
    spOut->setGeometry(480, 150, 23, 22);
    spOut->setFocusPolicy(Qt::NoFocus);

    grpSteuerung = groupBox(this, "Steuerung", 536, 8, 129, 185);
    btnConfig = button(grpSteuerung, "Konfiguration", 16);
    btnStart = button(grpSteuerung, "Download starten", 48);
    btnDownStop = button(grpSteuerung, "Download beenden", 80);
    btnProjectLoad = button(grpSteuerung, "Projekt laden", 112);
    btnClose = button(grpSteuerung, "Beenden", 152);

    grpStatus = groupBox(this, "Status", 8, 200, 657, 121);
    Label5 = label(grpStatus, "Downloadthread 1:", 8, 16);
    lblDown1 = statusLine(grpStatus, 16, 32);
    Label6 = label(grpStatus, "Downloadthread 2:", 8, 48);
    lblDown2 = statusLine(grpStatus, 16, 64);
    Label7 = label(grpStatus, "Gesamtstatus:", 8, 80);
    lblGesStatus = statusLine(grpStatus, 16, 96);

    // Named as in the code, so that a look at the widget tree reads like the class.
    const std::pair<QWidget *, const char *> names[] = {
        {grpProjekt, "grpProjekt"},
        {Label1, "Label1"},
        {edtIn, "edtIn"},
        {Label2, "Label2"},
        {edtUser, "edtUser"},
        {Label3, "Label3"},
        {edtPass, "edtPass"},
        {Label4, "Label4"},
        {edtOut, "edtOut"},
        {spOut, "spOut"},
        {grpSteuerung, "grpSteuerung"},
        {btnConfig, "btnConfig"},
        {btnStart, "btnStart"},
        {btnDownStop, "btnDownStop"},
        {btnProjectLoad, "btnProjectLoad"},
        {btnClose, "btnClose"},
        {grpStatus, "grpStatus"},
        {Label5, "Label5"},
        {lblDown1, "lblDown1"},
        {Label6, "Label6"},
        {lblDown2, "lblDown2"},
        {Label7, "Label7"},
        {lblGesStatus, "lblGesStatus"},
    };
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    // Entries first, then the buttons in the order a user works through them; the status group
    // holds nothing that takes the focus.
    QWidget::setTabOrder(edtIn, edtUser);
    QWidget::setTabOrder(edtUser, edtPass);
    QWidget::setTabOrder(edtPass, edtOut);
    QWidget::setTabOrder(edtOut, btnStart);
    QWidget::setTabOrder(btnStart, btnClose);
    QWidget::setTabOrder(btnClose, btnDownStop);
    QWidget::setTabOrder(btnDownStop, btnProjectLoad);
    QWidget::setTabOrder(btnProjectLoad, btnConfig);
}
