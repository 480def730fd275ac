#include "ui/AppSetup.h"
#include "ui/ConfigForm1.h"
#include "ui/MainForm1.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    setUpApplication(app);

    TMainForm form;
    TConfigForm config(form.settings(), [&form](const QString &text) { form.showError(text); });
    // Closing the main window ends the program, also while the settings dialog is open.
    config.setAttribute(Qt::WA_QuitOnClose, false);
    form.setConfigForm(&config);

    form.show();
    return QApplication::exec();
}
