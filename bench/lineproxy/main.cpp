// A network line for the benchmarks: a forward HTTP proxy on 127.0.0.1 whose responses, over all
// its connections together, pass at no more than a fixed rate, refilled continuously with only a
// few milliseconds of credit, the way a line behaves: time it stands idle is lost, not saved up.
// (squid's delay pools refill once a second, so a client that pauses for half a second loses
// nothing there; that would hide exactly the pauses we want to see.)
//
// Usage: zelvane_bench_lineproxy PORT BYTES_PER_SECOND
// Forwards each connection to the origin named in its first request (loopback only) and relays
// the bytes both ways until either side closes; runs until it is killed.

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// One bucket for the whole line; it holds at most `burst` bytes of credit.
class TokenBucket {
public:
    TokenBucket(double rate, double burst) : m_rate(rate), m_burst(burst), m_last(Clock::now()) {}

    void take(double bytes) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto now = Clock::now();
            m_tokens = std::min(
                m_burst, m_tokens + m_rate * std::chrono::duration<double>(now - m_last).count());
            m_last = now;
            if (m_tokens >= bytes) {
                m_tokens -= bytes;
                return;
            }
            const double wait = (bytes - m_tokens) / m_rate;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            lock.lock();
        }
    }

private:
    std::mutex m_mutex; // shared by every connection of the line: the cap is on their sum
    const double m_rate;
    const double m_burst;
    double m_tokens = 0;
    Clock::time_point m_last;
};

constexpr size_t BlockBytes = 16 * 1024;

bool sendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

Fd connectLoopback(int port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return Fd();
    return fd;
}

// "GET http://127.0.0.1:8080/x HTTP/1.1" -> 8080; 0 for anything but a loopback origin.
int originPort(const std::string &head) {
    const size_t scheme = head.find("http://");
    if (scheme == std::string::npos || scheme > head.find("\r\n"))
        return 0;
    const size_t hostStart = scheme + 7;
    const size_t hostEnd = head.find_first_of(":/ ", hostStart);
    const std::string host = head.substr(hostStart, hostEnd - hostStart);
    if (host != "127.0.0.1" && host != "localhost")
        return 0;
    if (hostEnd == std::string::npos || head[hostEnd] != ':')
        return 80;
    return std::atoi(head.c_str() + hostEnd + 1);
}

void serve(Fd client, TokenBucket &line) {
    std::string head;
    char block[BlockBytes];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client.get(), block, sizeof block, 0);
        if (n <= 0)
            return;
        head.append(block, size_t(n));
    }
    const int port = originPort(head);
    Fd origin = port > 0 ? connectLoopback(port) : Fd();
    if (origin.get() < 0) {
        const char refused[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        sendAll(client.get(), refused, sizeof refused - 1);
        return;
    }
    if (!sendAll(origin.get(), head.data(), head.size()))
        return;

    // Requests go up unhindered; responses come down through the line's bucket.
    std::jthread up([&client, &origin] {
        char buf[BlockBytes];
        for (;;) {
            const ssize_t n = ::recv(client.get(), buf, sizeof buf, 0);
            if (n <= 0 || !sendAll(origin.get(), buf, size_t(n)))
                break;
        }
        ::shutdown(origin.get(), SHUT_WR);
    });
    for (;;) {
        const ssize_t n = ::recv(origin.get(), block, sizeof block, 0);
        if (n <= 0)
            break;
        line.take(double(n));
        if (!sendAll(client.get(), block, size_t(n)))
            break;
    }
    ::shutdown(client.get(), SHUT_RDWR);
    ::shutdown(origin.get(), SHUT_RDWR);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT BYTES_PER_SECOND\n", argv[0]);
        return 1;
    }
    const int port = std::atoi(argv[1]);
    const double rate = std::atof(argv[2]);
    std::signal(SIGPIPE, SIG_IGN);

    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 64) != 0) {
        std::perror("lineproxy");
        return 1;
    }
    // Eight milliseconds of credit: enough to pass whole blocks, too little to save up a pause.
    TokenBucket line(rate, std::max(2.0 * BlockBytes, rate * 0.008));
    std::list<std::jthread> connections;
    for (;;) {
        const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        connections.emplace_back(
            [client = Fd(fd), &line]() mutable { serve(std::move(client), line); });
    }
}
