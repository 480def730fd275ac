#include "ui/MainForm1.h"

TMainForm::TMainForm(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Zelvane"));
    resize(681, 357);
}
