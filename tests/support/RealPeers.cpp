/*
 * Runs real nginx and tinyproxy processes for tests and reads back what they logged. Both server
 * constructors hand startPeer a callback that writes the configuration; startPeer picks a port,
 * calls the callback, spawns the program and polls until the port accepts a connection. The port
 * member is shared by reference between startPeer and the callback, so it has to be set before the
 * callback runs. The log readers open the file afresh at each call and see what has been written
 * by then.
 */
#include "RealPeers.h"

#include "common/PosixIo.h"

#include <QFile>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves the declaration of this variable to the program; it passes the test's own
// environment on to the child.
extern char **environ;

using namespace std::chrono_literals;

namespace {

// Counts per attempt: a program that runs but does not answer costs 5 x 10 s of polling before
// startPeer throws.
constexpr auto kStartTimeout = 10s;
constexpr int kStartAttempts = 5; // the free port may be taken between probing and binding

// A completed connect is enough and no request is sent, so the probe leaves no request line in the
// logs. nginx still numbers it as a connection, so do not expect the test's first connection to
// have serial 1.
bool portAnswers(quint16 port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return ::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A file that cannot be opened reads as empty, so a log not yet created simply has no entries.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the program until it answers on its port; a few tries with new ports.
std::unique_ptr<PeerProcess> startPeer(const QByteArray &program, quint16 &port,
                                       const std::function<std::vector<QByteArray>()> &prepare,
                                       const QString &outputFile) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Set before prepare() runs, because the callback reads the port through the same
        // variable.
        port = freeLoopbackPort();
        // The configuration is rewritten for each new port. When an attempt fails, leaving the
        // loop body destroys this object and so stops the program before the next try.
        auto process = std::make_unique<PeerProcess>(program, prepare(), outputFile);
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        // A program that exits early, for example because its port was taken, ends the attempt
        // without waiting for the deadline.
        while (std::chrono::steady_clock::now() < deadline && process->isRunning()) {
            if (portAnswers(port))
                return process;
            std::this_thread::sleep_for(20ms);
        }
    }
    // The output file is opened for appending, so the message holds the output of all attempts.
    throw std::runtime_error(program.toStdString() +
                             " did not start: " + readFile(outputFile).toStdString());
}

} // namespace

quint16 freeLoopbackPort() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is still 0, which asks the kernel to choose one; getsockname then tells
    // which.
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    return ntohs(addr.sin_port);
}

PeerProcess::PeerProcess(const QByteArray &program, const std::vector<QByteArray> &arguments,
                         const QString &outputFile) {
    // The pointers borrow the bytes of `program` and `arguments`, which outlive the spawn call.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (const QByteArray &a : arguments)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);

    const QByteArray output = QFile::encodeName(outputFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order they were added, so stdout already points to the file when
    // stderr is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn does not search PATH, so `program` must be a path. It returns the error number
    // instead of setting errno.
    const int rc =
        posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program.toStdString());
}

// waitpid gives 0 while the child runs and its pid once it has ended. That result comes only once,
// so `m_reaped` remembers it.
bool PeerProcess::isRunning() {
    if (m_reaped)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_reaped = true;
    return !m_reaped;
}

// Signals go out only while the child is not reaped: until then the kernel cannot give its pid to
// another process.
PeerProcess::~PeerProcess() {
    if (!isRunning())
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (isRunning()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

NginxServer::NginxServer(const QString &rootFolder, Options options) {
    const QString dir = m_dir.path();
    const QString passwords = m_dir.filePath("htpasswd");
    if (!options.user.isEmpty())
        writeFile(passwords, options.user + ":{PLAIN}" + options.password + "\n");
    const QString config = m_dir.filePath("nginx.conf");
    auto prepare = [&]() -> std::vector<QByteArray> {
        const QByteArray d = QFile::encodeName(dir);
        QByteArray conf;
        // Without a daemon or a master process, the spawned pid is the server itself, so the
        // signals and waitpid of PeerProcess reach it.
        conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
        conf += "error_log " + d + "/error.log info;\npid " + d + "/nginx.pid;\n";
        conf += "events { worker_connections 256; }\nhttp {\n";
        // The fields and their order must match the pattern in accessLog(), which skips lines that
        // differ.
        conf += "  log_format zelvane '$connection $connection_requests $status \"$request\" "
                "\"$http_range\" \"$http_user_agent\"';\n";
        conf += "  access_log " + d + "/access.log zelvane;\n";
        for (const char *temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += QByteArray("  ") + temp + "_temp_path " + d + '/' + temp + ";\n";
        conf += "  default_type application/octet-stream;\n";
        conf += "  keepalive_timeout 65s;\n  keepalive_requests 10000;\n";
        conf += "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_port) + ";\n";
        conf += "    root " + QFile::encodeName(rootFolder) + ";\n    location / {\n";
        if (options.bytesPerSecond > 0)
            conf += "      limit_rate " + QByteArray::number(options.bytesPerSecond) + ";\n";
        if (!options.user.isEmpty())
            conf += "      auth_basic \"Zelvane\";\n      auth_basic_user_file " +
                    QFile::encodeName(passwords) + ";\n";
        conf += "    }\n  }\n}\n";
        writeFile(config, conf);
        // "-e" also covers messages logged before the configuration has been read.
        return {"-p", d + '/', "-c", QFile::encodeName(config), "-e", d + "/error.log"};
    };
    m_process = startPeer("/usr/sbin/nginx", m_port, prepare, m_dir.filePath("output.txt"));
}

// Members are destroyed in reverse order, so the process stops before its folder is removed.
NginxServer::~NginxServer() = default;

QString NginxServer::url(const QString &path) const {
    // The path is inserted last, so a "%20" in it is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString NginxServer::accessLogPath() const {
    return m_dir.filePath("access.log");
}

std::vector<NginxServer::LogEntry> NginxServer::accessLog() const {
    static const QRegularExpression line(
        QStringLiteral(R"re(^(\d+) (\d+) (\d+) "([^"]*)" "([^"]*)" "([^"]*)"$)re"));
    std::vector<LogEntry> entries;
    for (const QByteArray &text : readFile(accessLogPath()).split('\n')) {
        // A line such as 7 2 206 "GET /f HTTP/1.1" "bytes=0-99" "-" gives connection 7, its second
        // request and status 206.
        const auto m = line.match(QString::fromUtf8(text));
        if (!m.hasMatch())
            continue;
        entries.push_back({m.captured(1).toLongLong(), m.captured(2).toInt(), m.captured(3).toInt(),
                           m.captured(4).toUtf8(), m.captured(5).toUtf8(), m.captured(6).toUtf8()});
    }
    return entries;
}

TinyProxy::TinyProxy() {
    const QString config = m_dir.filePath("tinyproxy.conf");
    auto prepare = [&]() -> std::vector<QByteArray> {
        QByteArray conf;
        conf += "Port " + QByteArray::number(m_port) + "\n";
        conf += "Listen 127.0.0.1\nTimeout 600\nMaxClients 100\nAllow 127.0.0.1\n";
        conf += "LogFile \"" + QFile::encodeName(logPath()) + "\"\nLogLevel Info\n";
        conf += "PidFile \"" + QFile::encodeName(m_dir.filePath("tinyproxy.pid")) + "\"\n";
        conf += "DisableViaHeader Yes\nXTinyproxy No\n";
        writeFile(config, conf);
        // "-d" keeps tinyproxy in the foreground, so the spawned pid stays the one to stop.
        return {"-d", "-c", QFile::encodeName(config)};
    };
    m_process = startPeer("/usr/bin/tinyproxy", m_port, prepare, m_dir.filePath("output.txt"));
}

TinyProxy::~TinyProxy() = default;

QString TinyProxy::logPath() const {
    return m_dir.filePath("tinyproxy.log");
}

int TinyProxy::requestCount(const QByteArray &needle) const {
    int count = 0;
    for (const QByteArray &line : readFile(logPath()).split('\n')) {
        const qsizetype at = line.indexOf("]: Request (file descriptor ");
        // The search starts at the marker, so the time stamp before it cannot match `needle`.
        if (at >= 0 && line.indexOf(needle, at) >= 0)
            ++count;
    }
    return count;
}
