/*
 * Names the application and installs Qt's German texts when their file loads.
 */
#include "ui/AppSetup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

void setUpApplication(QApplication &app) {
    QApplication::setApplicationName(QStringLiteral("Zelvane"));
    // Owned by `app`, because installTranslator() takes no ownership and needs the object to
    // outlive this call.
    auto *toolkitTexts = new QTranslator(&app);
    if (toolkitTexts->load(QStringLiteral("qtbase_de"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(toolkitTexts);
}
