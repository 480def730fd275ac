#include "ui/AppSetup.h"
#include "ui/CommandLine.h"
#include "ui/ConfigForm1.h"
#include "ui/EndSignals.h"
#include "ui/MainForm1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

void print(std::FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

QStringList argumentsOf(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[]) {
    // --help and --version need no display; without one, the toolkit cannot start.
    const QStringList arguments = argumentsOf(argc, argv);
    switch (chooseLaunch(arguments, processEnvironment)) {
    case Launch::Help:
        print(stdout, helpText());
        return 0;
    case Launch::Version:
        print(stdout, versionText());
        return 0;
    case Launch::NoDisplay:
        print(stderr, noDisplayText() + QLatin1Char('\n'));
        return 1;
    case Launch::Window:
        break;
    }

    DisplayOpening::begin(arguments);
    QApplication app(argc, argv);
    DisplayOpening::finished();
    // The toolkit has taken its own options out of argv; whatever is left is no option of ours.
    if (argc > 1) {
        print(stderr, unknownArgumentText(QString::fromLocal8Bit(argv[1])) + QLatin1Char('\n'));
        return 2;
    }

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
