#include "ui/MainForm1.h"

#include "ui/FormStyle.h"
#include "ui/StatusGroup.h"
#include "ui/StatusLine.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <utility>

namespace {

// A status line takes the whole room of its group (StatusGroup.h): the progress texts are longer
// than the text it starts with, and a stop reason may be longer still.
StatusLine *addStatusLine(QGroupBox *parent, QLabel *caption, int top) {
    auto *line = new StatusLine(QStringLiteral("Keine Aktion"), parent);
    line->setGeometry(StatusLineLeft, top, StatusLineWidth, line->sizeHint().height());
    // Its caption names the line for a screen reader; the line's own name is its text.
    caption->setBuddy(line);
    return line;
}

// Enter presses a button that has the focus, as Space does: outside a dialog no button is the
// default, so this only ever acts on the focused one.
QPushButton *addButton(QWidget *parent, const QString &caption, int top) {
    auto *button = new QPushButton(caption, parent);
    button->setGeometry(8, top, 113, 25);
    button->setAutoDefault(true);
    return button;
}

} // namespace

void TMainForm::buildControls() {
    grpProjekt = addGroupBox(this, QStringLiteral("Projektinformationen"), 8, 8, 521, 185);
    Label1 = addLabel(grpProjekt, QStringLiteral("URL:"), 8, 16);
    edtIn = addEdit(grpProjekt, 24, 32, 481);
    nameEntry(Label1, edtIn);
    Label2 = addLabel(grpProjekt, QStringLiteral("HTTP Benutzer:"), 8, 56);
    edtUser = addEdit(grpProjekt, 24, 72, 481);
    nameEntry(Label2, edtUser);
    Label3 = addLabel(grpProjekt, QStringLiteral("HTTP Passwort:"), 8, 96);
    edtPass = addEdit(grpProjekt, 24, 112, 481);
    nameEntry(Label3, edtPass);
    edtPass->setEchoMode(QLineEdit::Password);
    Label4 = addLabel(grpProjekt, QStringLiteral("Ausgabedatei:"), 8, 136);
    edtOut = addEdit(grpProjekt, 24, 152, 449);
    nameEntry(Label4, edtOut);
    spOut = new QToolButton(grpProjekt);
    spOut->setText(QStringLiteral("..."));
    // "..." says nothing when read out; the tooltip tells a mouse user the same.
    spOut->setAccessibleName(QStringLiteral("Ausgabedatei wählen"));
    spOut->setToolTip(QStringLiteral("Ausgabedatei wählen"));
    spOut->setGeometry(480, 150, 23, 22);
    spOut->setFocusPolicy(Qt::NoFocus);

    grpSteuerung = addGroupBox(this, QStringLiteral("Steuerung"), 536, 8, 129, 185);
    btnConfig = addButton(grpSteuerung, QStringLiteral("Konfiguration"), 16);
    btnStart = addButton(grpSteuerung, QStringLiteral("Download starten"), 48);
    btnDownStop = addButton(grpSteuerung, QStringLiteral("Download beenden"), 80);
    btnProjectLoad = addButton(grpSteuerung, QStringLiteral("Projekt laden"), 112);
    btnClose = addButton(grpSteuerung, QStringLiteral("Beenden"), 152);

    grpStatus = addGroupBox(this, QStringLiteral("Status"), 8, 200, StatusGroupWidth, 121);
    Label5 = addLabel(grpStatus, QStringLiteral("Downloadthread 1:"), 8, 16);
    lblDown1 = addStatusLine(grpStatus, Label5, 32);
    Label6 = addLabel(grpStatus, QStringLiteral("Downloadthread 2:"), 8, 48);
    lblDown2 = addStatusLine(grpStatus, Label6, 64);
    Label7 = addLabel(grpStatus, QStringLiteral("Gesamtstatus:"), 8, 80);
    lblGesStatus = addStatusLine(grpStatus, Label7, 96);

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
