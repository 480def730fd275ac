#include "ui/AppSetup.h"
#include "ui/ConfigForm1.h"
#include "ui/EndSignals.h"
#include "ui/MainForm1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    setUpApplication(app);
    // The desktop entry and the window's icon belong together for the desktop's task list.
    QApplication::setDesktopFileName(QStringLiteral(ZELVANE_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" ZELVANE_APP_ID ".svg")));

    TMainForm form;
    // A child of the main window: transient for it, so that the window manager keeps it in front.
    // Its errors show in front of it.
    TConfigForm config(form.settings(), {}, &form);
    // Closing the main window ends the program, also while the settings dialog is open.
    config.setAttribute(Qt::WA_QuitOnClose, false);
    form.setConfigForm(&config);
    closeOnEndSignals(form);

    form.show();
    return QApplication::exec();
}
