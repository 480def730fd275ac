// The program as a process of its own for the tests that end it from outside: a window on the
// given program folder that starts one download and runs until a signal or a kill ends it.
// Usage: tests_job_runner <program folder> <url> <output file> <part size MB> [start gate]
// With a start gate (a file), the start waits for a shared lock on it: two programs that wait for
// a gate the test holds locked start at the same instant when it lets go.

#include "common/WinFuncs.h"
#include "ui/EndSignals.h"
#include "ui/MainForm1.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 5 && args.size() != 6) {
        std::fputs("usage: tests_job_runner <folder> <url> <output> <part size> [gate]\n", stderr);
        return 2;
    }
    const QByteArray gate = args.size() == 6 ? QFile::encodeName(args[5]) : QByteArray();
    MainFormHooks hooks;
    hooks.appDir = AddBackslash(args[1]);
    hooks.registryFile = args[1] + QStringLiteral("/registry.reg");
    // The tests never reach the desktop of whoever runs them.
    hooks.desktopBuses = DesktopBuses::none;
    hooks.showError = [](const QString &text) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    };
    TMainForm form(std::move(hooks));
    closeOnEndSignals(form);
    form.show();
    form.settings().PartSizeMB = args[4].toInt();
    form.edtIn->setText(args[2]);
    form.edtOut->setText(args[3]);
    // The start runs from the event loop, as a click does, so that the end signals are heard.
    QTimer::singleShot(0, &form, [&form, &gate] {
        std::fputs("starting\n", stdout);
        std::fflush(stdout);
        if (!gate.isEmpty()) {
            const int fd = ::open(gate.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                ::flock(fd, LOCK_SH);
        }
        form.btnStartClick();
    });
    return QApplication::exec();
}
