#pragma once

// Plain sockets on 127.0.0.1 for the benchmark's stand-ins (the line proxy, the origin that
// announces more than it has): no Qt, so they cost the measured program nothing.

#include <arpa/inet.h>
#include <list>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace bench {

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

inline constexpr size_t BlockBytes = 16 * 1024;

inline bool sendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

inline bool sendAll(int fd, const std::string &text) {
    return sendAll(fd, text.data(), text.size());
}

inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

inline Fd connectLoopback(int port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in addr = loopbackAddress(port);
    if (fd.get() < 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return Fd();
    return fd;
}

// A listening socket on 127.0.0.1:port, or an invalid Fd.
inline Fd listenLoopback(int port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in addr = loopbackAddress(port);
    if (fd.get() < 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 64) != 0)
        return Fd();
    return fd;
}

// Reads up to the end of a request head into `head` (which may then hold the first bytes after
// it as well); false when the peer closes first or the head grows past any sane size.
inline bool readRequestHead(int fd, std::string &head) {
    char block[BlockBytes];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > 64 * 1024)
            return false;
        const ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n <= 0)
            return false;
        head.append(block, size_t(n));
    }
    return true;
}

// Serves every connection on a thread of its own until the process is ended.
template <typename Serve> [[noreturn]] void serveForever(const Fd &listener, Serve serve) {
    std::list<std::jthread> connections;
    for (;;) {
        const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        connections.emplace_back([client = Fd(fd), &serve]() mutable { serve(std::move(client)); });
    }
}

} // namespace bench
