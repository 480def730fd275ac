#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <sys/types.h>
#include <vector>

// Real servers for end-to-end tests: nginx as the origin and tinyproxy as the HTTP proxy, each
// on a free 127.0.0.1 port with its own temporary configuration, logs and pid, running in the
// foreground as the current user (root too), and stopped by pid in the destructor.

// A 127.0.0.1 TCP port that was free a moment ago.
quint16 freeLoopbackPort();

// One started program; stopped with SIGTERM (then SIGKILL) by its pid.
class PeerProcess {
public:
    PeerProcess(const QByteArray &program, const std::vector<QByteArray> &arguments,
                const QString &outputFile);
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;
    pid_t pid() const { return m_pid; }
    bool isRunning();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Settings of a test nginx (outside the class so that `= {}` works as a default argument).
struct NginxOptions {
    QByteArray user; // non-empty: Basic authentication with this user and password
    QByteArray password;
    qint64 bytesPerSecond = 0; // per connection; 0: as fast as possible
};

class NginxServer {
public:
    using Options = NginxOptions;
    // One line of the access log.
    struct LogEntry {
        qint64 connection = 0;       // nginx's connection serial number
        int requestOnConnection = 0; // 1 for the first request on a connection
        int status = 0;
        QByteArray request;   // "GET /f HTTP/1.1"
        QByteArray range;     // "bytes=0-99", "-" when none
        QByteArray userAgent; // "-" when none
    };

    // Serves the files of `rootFolder`, with byte ranges and keep-alive.
    explicit NginxServer(const QString &rootFolder) : NginxServer(rootFolder, Options()) {}
    NginxServer(const QString &rootFolder, Options options);
    ~NginxServer();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port><path>"
    QString url(const QString &path) const;
    pid_t pid() const { return m_process->pid(); }
    QString accessLogPath() const;
    std::vector<LogEntry> accessLog() const;

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
};

class TinyProxy {
public:
    TinyProxy();
    ~TinyProxy();

    quint16 port() const { return m_port; }
    pid_t pid() const { return m_process->pid(); }
    QString logPath() const;
    // Requests the proxy took whose request line contains `needle` (all when empty).
    int requestCount(const QByteArray &needle = {}) const;

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
};
