// A network line for the benchmarks: a forward HTTP proxy on 127.0.0.1 whose responses, over all
// its connections together, pass at no more than a fixed rate, refilled continuously with only a
// few milliseconds of credit, the way a line behaves: time it stands idle is lost, not saved up.
// (squid's delay pools refill once a second, so a client that pauses for half a second loses
// nothing there; that would hide exactly the pauses we want to see.)
//
// Usage: zelvane_bench_lineproxy PORT BYTES_PER_SECOND
// Forwards each connection to the origin named in its first request (loopback only) and relays
// the bytes both ways until either side closes; runs until it is killed.

#include "support/LoopbackSocket.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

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
    if (!readRequestHead(client.get(), head))
        return;
    const int port = originPort(head);
    Fd origin = port > 0 ? connectLoopback(port) : Fd();
    if (origin.get() < 0) {
        sendAll(client.get(), "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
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
    char block[BlockBytes];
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

    const Fd listener = listenLoopback(port);
    if (listener.get() < 0) {
        std::perror("lineproxy");
        return 1;
    }
    // Eight milliseconds of credit: enough to pass whole blocks, too little to save up a pause.
    TokenBucket line(rate, std::max(2.0 * BlockBytes, rate * 0.008));
    serveForever(listener, [&line](Fd client) { serve(std::move(client), line); });
}
