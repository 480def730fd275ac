#include "TestHttpServer.h"

#include "common/PosixIo.h"
#include "engine/http/ResponseReader.h"
#include "engine/http/TcpConnection.h"
#include "engine/http/WakeupEvent.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

namespace {

constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

struct Resource {
    QByteArray body;
    ResourceOptions options;
};

// A response split where a fault may cut it: the head and the body.
struct Reply {
    QByteArray head;
    QByteArray body;
    bool closeAfter = false;
};

QByteArray statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool containsHeader(const QByteArray &head, const QByteArray &line) {
    return head.toLower().contains("\r\n" + line.toLower());
}

QByteArray chunkedBody(const QByteArray &body) {
    QByteArray out;
    constexpr qsizetype kChunk = 4096;
    for (qsizetype at = 0; at < body.size(); at += kChunk) {
        const QByteArray piece = body.mid(at, kChunk);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

// "bytes=a-b", "bytes=a-", "bytes=-n" against a body of `size`; nullopt when malformed.
std::optional<std::pair<qint64, qint64>> parseRange(const QByteArray &value, qint64 size) {
    if (!value.startsWith("bytes="))
        return std::nullopt;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0 || spec.contains(','))
        return std::nullopt;
    bool okFirst = true, okLast = true;
    const QByteArray firstText = spec.left(dash), lastText = spec.mid(dash + 1);
    if (firstText.isEmpty()) {
        const qint64 suffix = lastText.toLongLong(&okLast);
        if (!okLast)
            return std::nullopt;
        return std::make_pair(std::max<qint64>(0, size - suffix), size - 1);
    }
    const qint64 first = firstText.toLongLong(&okFirst);
    const qint64 last = lastText.isEmpty() ? size - 1 : lastText.toLongLong(&okLast);
    if (!okFirst || !okLast || last < first)
        return std::nullopt;
    return std::make_pair(first, std::min(last, size - 1));
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const {
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return std::nullopt;
}

struct TestHttpServer::State {
    struct Connection {
        int number = 0;
        UniqueFd fd;
        bool idle = false;
        bool closeWhenIdle = false;
        std::atomic<bool> done{false};
        std::thread thread;
    };

    Mode mode = Mode::Origin;
    UniqueFd listener;
    quint16 port = 0;
    WakeupEvent stop;
    std::thread acceptThread;

    mutable std::mutex mutex; // guards everything below: tests change settings while serving
    std::map<QByteArray, Resource> resources;
    QByteArray expectedAuthorization;
    Handler handler;
    FaultPicker faults;
    std::optional<std::mt19937> random;
    int closeMidBodyPercent = 0;
    int status503Percent = 0;
    int faultCount = 0;
    qint64 throttle = 0;
    bool keepAlive = true;
    std::vector<RecordedRequest> requests;
    std::list<std::unique_ptr<Connection>> connections;
    int connectionCounter = 0;

    void acceptLoop();
    void serve(Connection &connection);
    // Waits for the socket (and the stop event); false when stopping or on error.
    bool waitFor(int fd, short events, int timeoutMs = -1) const;
    bool sendAll(int fd, const char *data, qsizetype size, qint64 bytesPerSecond) const;
    bool sendAll(int fd, const QByteArray &bytes, qint64 bytesPerSecond = 0) const {
        return sendAll(fd, bytes.constData(), bytes.size(), bytesPerSecond);
    }
    // Reads one request head; nullopt when the peer closed or the server stops.
    std::optional<QByteArray> readRequest(Connection &connection, QByteArray &pending);
    RecordedRequest record(const QByteArray &raw, int connectionNumber);
    Fault pickFault(const RecordedRequest &request);
    Reply normalReply(const RecordedRequest &request);
    Reply proxyReply(const RecordedRequest &request, int clientFd);
    void reapFinished();
};

TestHttpServer::TestHttpServer(Mode mode) : m_state(std::make_unique<State>()) {
    State &s = *m_state;
    s.mode = mode;
    s.listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.listener.valid())
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(s.listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(s.listener.get(), 64) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(s.listener.get(), reinterpret_cast<sockaddr *>(&addr), &len);
    s.port = ntohs(addr.sin_port);
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
}

std::unique_ptr<TestHttpServer> TestHttpServer::proxy() {
    return std::make_unique<TestHttpServer>(Mode::Proxy);
}

TestHttpServer::~TestHttpServer() {
    State &s = *m_state;
    s.stop.signal();
    s.acceptThread.join();
    // No new connection can appear now; the list is only read.
    for (auto &c : s.connections)
        c->thread.join();
}

quint16 TestHttpServer::port() const {
    return m_state->port;
}

QString TestHttpServer::url(const QByteArray &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromUtf8(path));
}

void TestHttpServer::addResource(const QByteArray &path, const QByteArray &body,
                                 ResourceOptions options) {
    std::lock_guard lock(m_state->mutex);
    m_state->resources[path] = Resource{body, std::move(options)};
}

void TestHttpServer::setBasicAuth(const QByteArray &user, const QByteArray &password) {
    std::lock_guard lock(m_state->mutex);
    m_state->expectedAuthorization = "Basic " + (user + ':' + password).toBase64();
}

void TestHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

void TestHttpServer::setFaults(FaultPicker picker) {
    std::lock_guard lock(m_state->mutex);
    m_state->faults = std::move(picker);
}

void TestHttpServer::setRandomFaults(quint32 seed, int closeMidBodyPercent, int status503Percent) {
    std::lock_guard lock(m_state->mutex);
    m_state->random.emplace(seed);
    m_state->closeMidBodyPercent = closeMidBodyPercent;
    m_state->status503Percent = status503Percent;
}

int TestHttpServer::faultCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->faultCount;
}

void TestHttpServer::setThrottle(qint64 bytesPerSecond) {
    std::lock_guard lock(m_state->mutex);
    m_state->throttle = bytesPerSecond;
}

void TestHttpServer::setKeepAlive(bool on) {
    std::lock_guard lock(m_state->mutex);
    m_state->keepAlive = on;
}

void TestHttpServer::closeIdleConnections() {
    std::lock_guard lock(m_state->mutex);
    for (auto &c : m_state->connections) {
        // One that is still answering closes as soon as it has answered.
        c->closeWhenIdle = true;
        if (c->idle && c->fd.valid())
            ::shutdown(c->fd.get(), SHUT_RDWR);
    }
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

int TestHttpServer::connectionCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->connectionCounter;
}

bool TestHttpServer::State::waitFor(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && fds[1].revents == 0;
    }
}

bool TestHttpServer::State::sendAll(int fd, const char *data, qsizetype size,
                                    qint64 bytesPerSecond) const {
    const auto start = std::chrono::steady_clock::now();
    const qsizetype slice = bytesPerSecond > 0 ? std::max<qsizetype>(1, bytesPerSecond / 20) : size;
    qsizetype sent = 0;
    while (sent < size) {
        if (bytesPerSecond > 0) {
            // Hold the average rate: the next slice may leave once the earlier ones are due.
            const auto due = start + std::chrono::microseconds(sent * 1000000 / bytesPerSecond);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (wait.count() > 0 && stop.isSignalled())
                return false;
            if (wait.count() > 0) {
                pollfd p{stop.fd(), POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(wait.count())) > 0)
                    return false;
            }
        }
        const qsizetype want = std::min(slice, size - sent);
        const ssize_t n = ::send(fd, data + sent, want, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void TestHttpServer::State::reapFinished() {
    std::lock_guard lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void TestHttpServer::State::acceptLoop() {
    while (waitFor(listener.get(), POLLIN)) {
        UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid())
            continue;
        reapFinished();
        std::lock_guard lock(mutex);
        auto connection = std::make_unique<Connection>();
        connection->number = ++connectionCounter;
        connection->fd = std::move(fd);
        Connection &c = *connection;
        connections.push_back(std::move(connection));
        c.thread = std::thread([this, &c] {
            serve(c);
            std::lock_guard lock(mutex);
            c.fd.reset();
            c.done = true;
        });
    }
}

std::optional<QByteArray> TestHttpServer::State::readRequest(Connection &connection,
                                                             QByteArray &pending) {
    const int fd = connection.fd.get();
    for (;;) {
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end >= 0) {
            QByteArray raw = pending.left(end + 4);
            pending.remove(0, end + 4);
            return raw;
        }
        if (pending.size() > kMaxRequestBytes || !waitFor(fd, POLLIN))
            return std::nullopt;
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return std::nullopt;
        pending.append(buffer, n);
    }
}

RecordedRequest TestHttpServer::State::record(const QByteArray &raw, int connectionNumber) {
    RecordedRequest request;
    request.raw = raw;
    request.connection = connectionNumber;
    request.arrived = std::chrono::steady_clock::now();
    const QList<QByteArray> lines = raw.left(raw.size() - 4).split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    std::lock_guard lock(mutex);
    request.number = static_cast<int>(requests.size()) + 1;
    requests.push_back(request);
    return request;
}

TestHttpServer::Fault TestHttpServer::State::pickFault(const RecordedRequest &request) {
    FaultPicker picker;
    {
        std::lock_guard lock(mutex);
        picker = faults;
    }
    Fault fault = Fault::None;
    if (picker) {
        fault = picker(request, request.number);
    } else {
        std::lock_guard lock(mutex);
        if (random) {
            const int roll = static_cast<int>((*random)() % 100);
            if (roll < closeMidBodyPercent)
                fault = Fault::CloseMidBody;
            else if (roll < closeMidBodyPercent + status503Percent)
                fault = Fault::Status503;
        }
    }
    if (fault != Fault::None) {
        std::lock_guard lock(mutex);
        ++faultCount;
    }
    return fault;
}

Reply TestHttpServer::State::normalReply(const RecordedRequest &request) {
    std::unique_lock lock(mutex);
    const bool keep = keepAlive;
    auto simple = [keep](int status, const QByteArray &body, const QByteArray &extra = {}) {
        Reply r;
        r.head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n" +
                 extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" +
                 (keep ? "" : "Connection: close\r\n") + "\r\n";
        r.body = body;
        r.closeAfter = !keep;
        return r;
    };

    if (!expectedAuthorization.isEmpty() &&
        request.header("Authorization").value_or(QByteArray()) != expectedAuthorization)
        return simple(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"test\"\r\n");

    auto found = resources.find(request.target);
    if (found == resources.end())
        found = resources.find(request.target.left(request.target.indexOf('?')));
    if (found == resources.end())
        return simple(404, "Not Found");
    const Resource resource = found->second;
    lock.unlock();

    const qint64 size = resource.body.size();
    int status = 200;
    QByteArray body = resource.body;
    QByteArray headers;
    const auto rangeHeader = request.header("Range");
    if (rangeHeader && resource.options.honourRanges) {
        if (const auto range = parseRange(*rangeHeader, size)) {
            if (range->first >= size)
                return simple(416, {},
                              "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
            status = 206;
            body = resource.body.mid(range->first, range->second - range->first + 1);
            headers += "Content-Range: bytes " + QByteArray::number(range->first) + '-' +
                       QByteArray::number(range->second) + '/' + QByteArray::number(size) + "\r\n";
        }
    }
    for (const auto &h : resource.options.extraHeaders)
        headers += h.first + ": " + h.second + "\r\n";

    Reply reply;
    reply.closeAfter = !keep || resource.options.noContentLength;
    reply.head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n" + headers;
    if (resource.options.chunked) {
        reply.head += "Transfer-Encoding: chunked\r\n";
        reply.body = chunkedBody(body);
    } else {
        if (!resource.options.noContentLength)
            reply.head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        reply.body = body;
    }
    if (reply.closeAfter)
        reply.head += "Connection: close\r\n";
    reply.head += "\r\n";
    return reply;
}

// Reads the origin's response with the client's own reader while passing every byte on.
Reply TestHttpServer::State::proxyReply(const RecordedRequest &request, int clientFd) {
    auto fail = [](const QByteArray &why) {
        Reply r;
        r.head = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: " + QByteArray::number(why.size()) +
                 "\r\n\r\n";
        r.body = why;
        return r;
    };
    if (!request.target.toLower().startsWith("http://"))
        return fail("absolute URI expected");
    const QByteArray rest = request.target.mid(7);
    const qsizetype slash = rest.indexOf('/');
    const QByteArray authority = slash < 0 ? rest : rest.left(slash);
    const QByteArray path = slash < 0 ? QByteArray("/") : rest.mid(slash);
    const qsizetype colon = authority.lastIndexOf(':');
    const QByteArray host = colon < 0 ? authority : authority.left(colon);
    const int originPort = colon < 0 ? 80 : authority.mid(colon + 1).toInt();
    if (host != "127.0.0.1" && host != "localhost")
        return fail("loopback only");

    const qsizetype lineEnd = request.raw.indexOf("\r\n");
    const QByteArray forwarded = "GET " + path + " HTTP/1.1" + request.raw.mid(lineEnd);

    struct Relay : ByteStream {
        TcpConnection &origin;
        const State &state;
        int clientFd;
        bool clientGone = false;
        Relay(TcpConnection &o, const State &s, int fd) : origin(o), state(s), clientFd(fd) {}
        qsizetype readSome(char *buffer, qsizetype capacity) override {
            const qsizetype n = origin.readSome(buffer, capacity);
            if (n > 0 && !clientGone)
                clientGone = !state.sendAll(clientFd, buffer, n, 0);
            return n;
        }
    };
    try {
        using std::chrono::seconds;
        TcpConnection origin(host, static_cast<quint16>(originPort), systemResolve,
                             {seconds(10), seconds(60), seconds(60)}, stop.fd());
        origin.startHead();
        origin.sendAll(forwarded);
        Relay relay(origin, *this, clientFd);
        ResponseReader reader;
        if (reader.readHead(relay) != ResponseReader::HeadResult::Complete)
            return Reply{{}, {}, true};
        origin.startBody();
        reader.readBody(relay, [](const char *, qsizetype) { return true; });
        Reply relayed;
        relayed.closeAfter = relay.clientGone || !reader.connectionReusable();
        return relayed;
    } catch (const AppError &) {
        // Whatever reached the client stays; it cannot be framed any more.
        return Reply{{}, {}, true};
    }
}

void TestHttpServer::State::serve(Connection &connection) {
    const int fd = connection.fd.get();
    QByteArray pending;
    bool served = false;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (connection.closeWhenIdle && pending.isEmpty())
                return;
            connection.idle = served && pending.isEmpty();
        }
        served = true;
        const auto raw = readRequest(connection, pending);
        {
            std::lock_guard lock(mutex);
            connection.idle = false;
        }
        if (!raw)
            return;
        const RecordedRequest request = record(*raw, connection.number);
        const Fault fault = pickFault(request);
        if (fault == Fault::ResetBeforeResponse) {
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            return;
        }
        if (fault == Fault::Silence) {
            pollfd p{stop.fd(), POLLIN, 0};
            ::poll(&p, 1, -1);
            return;
        }
        if (fault == Fault::Status503) {
            if (!sendAll(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"))
                return;
            continue;
        }

        Handler scripted;
        qint64 rate = 0;
        {
            std::lock_guard lock(mutex);
            scripted = handler;
            rate = throttle;
        }
        Reply reply;
        if (const auto rawReply = scripted ? scripted(request) : std::nullopt) {
            const qsizetype split = rawReply->indexOf("\r\n\r\n");
            reply.head = split < 0 ? *rawReply : rawReply->left(split + 4);
            reply.body = split < 0 ? QByteArray() : rawReply->mid(split + 4);
            reply.closeAfter = !(containsHeader(reply.head, "content-length:") ||
                                 containsHeader(reply.head, "transfer-encoding: chunked")) ||
                               containsHeader(reply.head, "connection: close");
        } else if (mode == Mode::Proxy) {
            reply = proxyReply(request, fd);
        } else {
            reply = normalReply(request);
        }

        if (fault == Fault::CloseMidBody) {
            sendAll(fd, reply.head);
            sendAll(fd, reply.body.left(reply.body.size() / 2), rate);
            return;
        }
        if (!sendAll(fd, reply.head) || !sendAll(fd, reply.body, rate) || reply.closeAfter)
            return;
    }
}
