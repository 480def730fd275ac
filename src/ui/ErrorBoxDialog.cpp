/*
 * Shows a critical message box and returns once it is dismissed.
 */
#include "ui/ErrorBoxDialog.h"

#include <QMessageBox>

void showErrorBox(QWidget *window, const QString &text) {
    QMessageBox::critical(window, QStringLiteral("Zelvane"), text);
}
