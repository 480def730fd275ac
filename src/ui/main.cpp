#include "ui/ConfigForm1.h"
#include "ui/MainForm1.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zelvane"));
    // The desktop entry and the window's icon belong together for the desktop's task list.
    QApplication::setDesktopFileName(QStringLiteral(ZELVANE_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" ZELVANE_APP_ID ".svg")));
    // The program speaks German, and so do the toolkit's own dialogs (file choosers, buttons).
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QStringLiteral("qtbase_de"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);

    TMainForm form;
    TConfigForm config(form.settings(), [&form](const QString &text) { form.showError(text); });
    // Closing the main window ends the program, also while the settings dialog is open.
    config.setAttribute(Qt::WA_QuitOnClose, false);
    form.setConfigForm(&config);

    form.show();
    return QApplication::exec();
}
