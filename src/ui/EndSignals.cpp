#include "ui/EndSignals.h"

#include "ui/MainForm1.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Write end of the pipe that carries a request to end from the signal handler to the event loop.
int endRequestFd = -1;
// The window whose size probe gives up at an end request: the probe holds the event loop, so the
// pipe is read only once it has returned.
TMainForm *endForm = nullptr;

extern "C" void requestEnd(int) {
    // Only async-signal-safe calls here; a full pipe already holds a request.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(endRequestFd, &byte, 1);
    if (endForm)
        endForm->abortProbe();
    errno = savedErrno;
}

} // namespace

// SIGTERM (a desktop session ending, `kill`), SIGINT (Ctrl+C) and SIGHUP (its terminal gone) close
// the window the way "Beenden" does, so the last job, the settings and the window position are
// kept. When the pipe cannot be made, the signals end the program as they would anyway.
void closeOnEndSignals(TMainForm &form) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    endRequestFd = fds[1];
    endForm = &form;
    auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [notifier, &form, fd = fds[0]] {
        // Signals that arrived together are one request.
        char drained[64];
        while (::read(fd, drained, sizeof drained) > 0) {
        }
        // A close that fails shows its error box; no second close starts while that is open.
        notifier->setEnabled(false);
        form.close();
        notifier->setEnabled(true);
    });

    struct sigaction action {};
    action.sa_handler = requestEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}
