#include "MainFormFixture.h"

#include "common/WinFuncs.h"

#include <QDir>
#include <QTest>

QApplication &application() {
    // QApplication keeps references to argc and argv, so these must live as long as the
    // application does.
    static int argc = 1;
    static char name[] = "tests_ui_main";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

std::unique_ptr<TMainForm> MainFormFixture::createForm(const QString &folder) {
    MainFormHooks hooks;
    hooks.showError = [this](const QString &text) { errors << text; };
    hooks.chooseSaveFile = [this](const QString &folder, const QString &proposed) {
        dialogFolders << folder;
        proposedNames << proposed;
        return saveAnswer;
    };
    hooks.chooseOpenFile = [this](const QString &folder) {
        dialogFolders << folder;
        ++openDialogs;
        return openAnswer;
    };
    hooks.appDir = AddBackslash(folder);
    hooks.registryFile = QDir(folder).filePath(QStringLiteral("registry.reg"));
    // The tests never reach the desktop of whoever runs them.
    hooks.desktopBuses = DesktopBuses::none;
    return std::make_unique<TMainForm>(std::move(hooks));
}

void MainFormFixture::showAndPaint(TMainForm &form) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
}
