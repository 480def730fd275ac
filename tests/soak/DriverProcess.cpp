/*
 * Spawns the driver with a pipe as its input and a log file as its output, then lets other threads
 * stop or kill it while one thread waits for its end. The constructor leaves m_pid at -1 when the
 * pipe or the spawn fails, and the other methods then do nothing. Once wait() has reaped the child
 * it sets m_reaped, after which requestStop() and kill() return false.
 */
#include "DriverProcess.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

DriverProcess::DriverProcess(const QString &program, const QStringList &arguments,
                             const QString &logFile) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the driver; the copy that dup2 puts on
    // its standard input stays open there.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    // These pointers lead into the buffers of `storage`, which therefore has to be complete first
    // and to live until the spawn.
    std::vector<char *> argv;
    for (auto &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(logFile);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the open above, so that errors land in the same log as the output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    m_start = std::chrono::steady_clock::now();
    const int failed = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    m_input = pipeFds[1];
    // posix_spawn returns its error number, and m_pid has no dependable value after a failure.
    if (failed) {
        m_pid = -1;
        return;
    }
    m_pidFd = int(::syscall(SYS_pidfd_open, m_pid, 0));
}

DriverProcess::~DriverProcess() {
    if (m_pid > 0 && !m_reaped) {
        kill();
        wait(std::chrono::seconds(30));
    }
    if (m_input >= 0)
        ::close(m_input);
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

bool DriverProcess::requestStop() {
    std::lock_guard lock(m_mutex);
    if (m_pid <= 0 || m_reaped)
        return false;
    static const char line[] = "stop\n";
    // A driver that has gone leaves a pipe without reader: no SIGPIPE, only a failed write.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const bool written = ::write(m_input, line, sizeof line - 1) == ssize_t(sizeof line - 1);
    struct timespec none {};
    // Takes back a SIGPIPE the write may have left pending, as it would be delivered once the old
    // mask returns. The zero time-out makes this return at once when there is none.
    sigtimedwait(&pipeSignal, nullptr, &none);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return written;
}

bool DriverProcess::kill() {
    std::lock_guard lock(m_mutex);
    if (m_pid <= 0 || m_reaped)
        return false;
    return ::kill(m_pid, SIGKILL) == 0;
}

std::optional<DriverProcess::Ending> DriverProcess::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0)
        return std::nullopt;
    bool ended = true;
    if (m_pidFd >= 0) {
        pollfd p{m_pidFd, POLLIN, 0};
        int n;
        do {
            n = ::poll(&p, 1, int(timeout.count()));
        } while (n < 0 && errno == EINTR);
        ended = n > 0;
    }
    // Called without holding m_mutex, which kill() locks itself and which is not recursive.
    if (!ended)
        kill();
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    {
        std::lock_guard lock(m_mutex);
        m_reaped = true;
    }
    if (!ended)
        return std::nullopt;
    Ending e;
    e.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_start);
    // An exit with 3 gives exitCode 3 and signal 0; a SIGKILL gives exitCode -1 and signal 9.
    if (WIFEXITED(status))
        e.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        e.signal = WTERMSIG(status);
    return e;
}
