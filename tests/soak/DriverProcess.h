#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <mutex>
#include <optional>
#include <sys/types.h>

// One run of the download driver as a child process: its output and errors go to a log file,
// its standard input is a pipe that can ask it to stop, and it can be killed with SIGKILL from
// any thread (the soak's faults come on the test server's threads) until it has been reaped.
class DriverProcess {
public:
    DriverProcess(const QString &program, const QStringList &arguments, const QString &logFile);
    ~DriverProcess();
    DriverProcess(const DriverProcess &) = delete;
    DriverProcess &operator=(const DriverProcess &) = delete;

    bool started() const { return m_pid > 0; }
    // Asks for "Download beenden"; false when the driver is gone.
    bool requestStop();
    // kill -9; false when the driver is gone.
    bool kill();

    struct Ending {
        int exitCode = -1; // -1 when a signal ended it
        int signal = 0;
        std::chrono::milliseconds took{0};
    };
    // Waits for the end; nullopt when it did not come within `timeout` (the driver is then
    // killed and reaped, so that nothing of it outlives the run).
    std::optional<Ending> wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex; // guards m_reaped against a kill from another thread
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_input = -1;
    bool m_reaped = false;
    std::chrono::steady_clock::time_point m_start;
};
