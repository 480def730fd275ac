#include "ui/MainForm1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zelvane"));
    TMainForm form;
    form.show();
    return QApplication::exec();
}
