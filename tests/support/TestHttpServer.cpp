// The server's life, settings, connections and request loop; the replies are built in
// TestHttpReplies.cpp, the faults served in TestHttpFaults.cpp.
#include "TestHttpServerState.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace {

// Bounds what a connection may collect without completing a request head. It is tested before each
// read, so the buffer can pass it by one read at most.
constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

bool containsHeader(const QByteArray &head, const QByteArray &line) {
    // The leading line break ties the match to the start of a header line, so the same text inside
    // a value does not count. Both sides are lowered because header names ignore case.
    return head.toLower().contains("\r\n" + line.toLower());
}

} // namespace

// Returns the first match when a header is repeated. A header that is present but empty gives an
// empty value, distinct from the nullopt of a missing one.
std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const {
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return std::nullopt;
}

TestHttpServer::TestHttpServer(Mode mode, quint16 port) : m_state(std::make_unique<State>()) {
    State &s = *m_state;
    s.mode = mode;
    // Non-blocking, so that accept4() returns at once if the waiting connection has vanished after
    // poll() reported it.
    s.listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.listener.valid())
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // A port that a refused test connection used a moment ago may still be in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(s.listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(s.listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(s.listener.get(), 64) != 0)
        throw std::runtime_error("bind/listen failed");
    // With port 0 the system picks a free port, and only the bound socket can tell which one it
    // is.
    socklen_t len = sizeof addr;
    ::getsockname(s.listener.get(), reinterpret_cast<sockaddr *>(&addr), &len);
    s.port = ntohs(addr.sin_port);
    // Started last, when mode, listener and port are set. The socket is already listening by then,
    // so clients can connect as soon as the constructor returns. The captured reference stays
    // valid because the state lives on the heap until the destructor has joined the thread.
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
}

std::unique_ptr<TestHttpServer> TestHttpServer::proxy(quint16 port) {
    return std::make_unique<TestHttpServer>(Mode::Proxy, port);
}

// The stop signal wakes the waiting threads. The accept thread is joined first because it adds and
// removes connections. The mutex is not held while joining, since each connection's thread needs
// it to finish.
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
    // The path goes in last, so a sequence such as "%20" in it is not taken for a placeholder. It
    // should begin with a slash, because none is added after the port.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromUtf8(path));
}

// A second call with the same path replaces the resource; replies already being built keep their
// own copy.
void TestHttpServer::addResource(const QByteArray &path, const QByteArray &body,
                                 ResourceOptions options) {
    std::lock_guard lock(m_state->mutex);
    m_state->resources[path] = TestResource{body, std::move(options)};
}

void TestHttpServer::setBasicAuth(const QByteArray &user, const QByteArray &password) {
    std::lock_guard lock(m_state->mutex);
    // The whole header value is prepared once and later compared as text: "a" and "b" give "Basic
    // YTpi". Only normalReply() checks it, so scripted and proxied replies ignore it.
    m_state->expectedAuthorization = "Basic " + (user + ':' + password).toBase64();
}

// The handler is asked before the regular replies. Returning nullopt leaves the request to them.
void TestHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

// While a picker is set, it alone decides and the random faults are not rolled.
void TestHttpServer::setFaults(FaultPicker picker) {
    std::lock_guard lock(m_state->mutex);
    m_state->faults = std::move(picker);
}

// Both shares are cut from a single roll of 0 to 99, so their sum should not exceed 100. Calling
// this again restarts the random sequence from the seed.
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

// Zero or less means no limit. The value is read once for each reply, so a transfer under way
// keeps its old rate.
void TestHttpServer::setThrottle(qint64 bytesPerSecond) {
    std::lock_guard lock(m_state->mutex);
    m_state->throttle = bytesPerSecond;
}

void TestHttpServer::setTrickleInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(m_state->mutex);
    m_state->trickleInterval = interval;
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
        // Shutting down wakes the thread that waits in readRequest(), which then sees the end of
        // the stream and leaves serve(). The descriptor itself is closed by that thread, under the
        // same mutex, so the number used here still belongs to this connection.
        if (c->idle && c->fd.valid())
            ::shutdown(c->fd.get(), SHUT_RDWR);
    }
}

void TestHttpServer::setBodyHook(BodyHook hook) {
    std::lock_guard lock(m_state->mutex);
    m_state->bodyHook = std::move(hook);
}

void TestHttpServer::setRequestHook(RequestHook hook) {
    std::lock_guard lock(m_state->mutex);
    m_state->requestHook = std::move(hook);
}

// `from` is a zero-based index into the recorded requests and lets a test skip those it has
// already seen. Matching requests recorded before the call are found too, without waiting.
std::optional<RecordedRequest> TestHttpServer::waitForRequest(const RequestPredicate &predicate,
                                                              std::chrono::milliseconds timeout,
                                                              std::size_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_state->mutex);
    std::size_t next = from;
    for (;;) {
        // The predicate is the test's own code: it runs on a copy, with the server free.
        while (next < m_state->requests.size()) {
            // The copy is needed because the vector may grow and move its elements while the lock
            // is released. Advancing `next` here makes sure each request is tested once.
            const RecordedRequest request = m_state->requests[next++];
            lock.unlock();
            const bool match = predicate(request);
            lock.lock();
            if (match)
                return request;
        }
        // A request that arrives right at the deadline is still tested: the wait gives up only
        // when nothing unchecked is left. Spurious wake-ups just go round the loop.
        if (m_state->requestArrived.wait_until(lock, deadline) == std::cv_status::timeout &&
            next >= m_state->requests.size())
            return std::nullopt;
    }
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Counts accepted connections, including those closed since, so a test can tell whether a client
// reused one.
int TestHttpServer::connectionCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->connectionCounter;
}

// Returns true only when the socket has something to report and no stop was signalled; stop wins
// when both are ready. A hang-up or socket error also counts as ready and shows in the send or
// receive that follows.
bool TestHttpServer::State::waitFor(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && fds[1].revents == 0;
    }
}

// Waits on the stop signal, not in a plain sleep. A result of 0 means that the full time passed,
// so callers take false as the order to give up.
bool TestHttpServer::State::pause(std::chrono::milliseconds duration) const {
    pollfd p{stop.fd(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(duration.count())) == 0;
}

bool TestHttpServer::State::sendAll(int fd, const char *data, qsizetype size,
                                    qint64 bytesPerSecond) const {
    const auto start = std::chrono::steady_clock::now();
    // A slice is a twentieth of a second's worth: 50000 bytes at 1000000 per second. The minimum
    // of 1 keeps the loop moving at rates below 20.
    const qsizetype slice = bytesPerSecond > 0 ? std::max<qsizetype>(1, bytesPerSecond / 20) : size;
    qsizetype sent = 0;
    while (sent < size) {
        if (bytesPerSecond > 0) {
            // Hold the average rate: the next slice may leave once the earlier ones are due.
            const auto due = start + std::chrono::microseconds(sent * 1000000 / bytesPerSecond);
            // Measured from the start of the call, not from the last slice, so short delays do not
            // add up and the average holds.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (wait.count() > 0 && !pause(wait))
                return false;
        }
        const qsizetype want = std::min(slice, size - sent);
        // Without MSG_NOSIGNAL, a client that has hung up would raise SIGPIPE and end the whole
        // test process. This way the send just fails.
        const ssize_t n = ::send(fd, data + sent, want, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // The socket is non-blocking, so a full send buffer is normal with a slow client.
            // Waiting for room here also lets the stop signal break off the transfer.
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
        // A thread sets `done` as its last act under this mutex. Seeing it with the mutex held
        // means the thread no longer needs the lock, so the join cannot deadlock.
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
        // Finished threads are collected at each new connection, which keeps the list from growing
        // through a long test.
        reapFinished();
        // Held to the end of this round. The new thread needs the same mutex for its first step in
        // serve(), so it cannot get ahead of the assignment to `c.thread`.
        std::lock_guard lock(mutex);
        auto connection = std::make_unique<Connection>();
        connection->number = ++connectionCounter;
        connection->fd = std::move(fd);
        Connection &c = *connection;
        connections.push_back(std::move(connection));
        c.thread = std::thread([this, &c] {
            serve(c);
            std::lock_guard lock(mutex);
            // Closed under the mutex so that closeIdleConnections() never shuts down a number the
            // system has already given to another socket.
            c.fd.reset();
            c.done = true;
        });
    }
}

// Returns one request head including its blank line. Bytes after it stay in `pending` for the next
// call, so requests sent back to back are served in turn. Nothing is read as a request body.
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
        // Zero means that the client closed its side; whatever part of a request had arrived is
        // dropped.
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
    // The last four bytes are the blank line that ends the head. The value() calls give an empty
    // text when a part is missing, so a garbled request line is recorded rather than reading out
    // of range.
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
    RequestHook hook;
    {
        std::lock_guard lock(mutex);
        // Numbers start at 1. Number and list entry are made under one lock, so request n is found
        // at index n - 1 even with several connections.
        request.number = static_cast<int>(requests.size()) + 1;
        requests.push_back(request);
        hook = requestHook;
    }
    requestArrived.notify_all();
    // Runs in the connection's thread without the lock and holds back the reply until it returns.
    // Waiting tests have been notified already, so they may go on before the hook has finished.
    if (hook)
        hook(request);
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
            // With shares of 10 and 5, rolls 0 to 9 cut the body, 10 to 14 give a 503 and the rest
            // stay normal.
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

void TestHttpServer::State::serve(Connection &connection) {
    const int fd = connection.fd.get();
    QByteArray pending;
    bool served = false;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            // A request already received in `pending` is still answered before the connection
            // closes.
            if (connection.closeWhenIdle && pending.isEmpty())
                return;
            // A connection that waits for its first request is not idle, so closeIdleConnections()
            // lets it answer once before it ends.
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
        // The client's descriptor goes to replyFor() as well, because the proxy writes to it
        // directly while the reply is being built.
        const bool goOn = isBareFault(fault) ? serveBareFault(fault, fd)
                                             : sendReply(fd, replyFor(request, fault, fd), fault);
        if (!goOn)
            return;
    }
}

// A scripted reply comes first, then the proxy or the regular resources. The handler is copied and
// called without the lock, so it may use the server's own methods.
TestReply TestHttpServer::State::replyFor(const RecordedRequest &request, Fault fault,
                                          int clientFd) {
    Handler scripted;
    {
        std::lock_guard lock(mutex);
        scripted = handler;
    }
    if (const auto rawReply = scripted ? scripted(request) : std::nullopt) {
        TestReply reply;
        // Splitting lets sendReply() apply body faults and throttling to scripted text too. Text
        // without a blank line is sent whole as the head.
        const qsizetype split = rawReply->indexOf("\r\n\r\n");
        reply.head = split < 0 ? *rawReply : rawReply->left(split + 4);
        reply.body = split < 0 ? QByteArray() : rawReply->mid(split + 4);
        // A scripted reply that states neither a length nor chunks can only be ended by closing,
        // as can one that asks for it.
        reply.closeAfter = !(containsHeader(reply.head, "content-length:") ||
                             containsHeader(reply.head, "transfer-encoding: chunked")) ||
                           containsHeader(reply.head, "connection: close");
        return reply;
    }
    if (mode == Mode::Proxy)
        return proxyReply(request, clientFd);
    return normalReply(request, fault);
}
