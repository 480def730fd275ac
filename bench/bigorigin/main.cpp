// An origin server for the memory benchmarks: it announces a resource far larger than any disk
// and sends none of it, so the size that a plan is made from is outside input.
//
// Usage: zelvane_bench_bigorigin PORT SIZE [ranges-while FILE]
// A request without a Range header (the size probe) gets "200 OK" with Content-Length SIZE and
// then nothing: the connection stays open until the client drops it. A request with a Range
// header (a part) gets a 206 whose Content-Range starts one byte after the requested first
// byte, which a client must refuse; with "ranges-while FILE", as long as FILE exists, the 206 of
// the range asked for, of zeros, so that a plan of very many parts makes progress until the
// benchmark removes FILE. Runs until it is killed.

#include "support/LoopbackSocket.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace bench;

// The first byte of "Range: bytes=N-...", or -1 when the request asks for no range.
long long rangeStart(const std::string &head) {
    const size_t range = head.find("\r\nRange: bytes=");
    if (range == std::string::npos)
        return -1;
    return std::atoll(head.c_str() + range + 15);
}

// The last byte of "Range: bytes=N-M".
long long rangeEnd(const std::string &head) {
    const size_t range = head.find("\r\nRange: bytes=");
    const size_t dash = head.find('-', range);
    return std::atoll(head.c_str() + dash + 1);
}

void sendZeros(int fd, long long first, long long last, long long size) {
    last = std::min(last, size - 1);
    const long long length = last - first + 1;
    if (!sendAll(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                         std::to_string(first) + "-" + std::to_string(last) + "/" +
                         std::to_string(size) + "\r\nContent-Length: " + std::to_string(length) +
                         "\r\n\r\n"))
        return;
    static const char zeros[BlockBytes] = {};
    for (long long sent = 0; sent < length;) {
        const size_t n = size_t(std::min<long long>(BlockBytes, length - sent));
        if (!sendAll(fd, zeros, n))
            return;
        sent += n;
    }
}

void serve(Fd client, const std::string &size, const char *rangesWhile) {
    std::string head;
    if (!readRequestHead(client.get(), head))
        return;
    const long long first = rangeStart(head);
    if (first < 0) {
        if (!sendAll(client.get(), "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n"))
            return;
        // Hold: the body never comes. The client is expected to drop the connection.
        char block[BlockBytes];
        while (::recv(client.get(), block, sizeof block, 0) > 0) {
        }
        return;
    }
    if (rangesWhile && ::access(rangesWhile, F_OK) == 0) {
        sendZeros(client.get(), first, rangeEnd(head), std::atoll(size.c_str()));
        return;
    }
    const std::string wrong = std::to_string(first + 1);
    sendAll(client.get(), "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + wrong + "-" +
                              wrong + "/" + size + "\r\nContent-Length: 1\r\n\r\nx");
}

} // namespace

int main(int argc, char **argv) {
    const char *rangesWhile =
        argc == 5 && std::string(argv[3]) == "ranges-while" ? argv[4] : nullptr;
    if (argc != 3 && !rangesWhile) {
        std::fprintf(stderr, "usage: %s PORT SIZE [ranges-while FILE]\n", argv[0]);
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const Fd listener = listenLoopback(std::atoi(argv[1]));
    if (listener.get() < 0) {
        std::perror("bigorigin");
        return 1;
    }
    const std::string size = argv[2];
    serveForever(listener,
                 [&size, rangesWhile](Fd client) { serve(std::move(client), size, rangesWhile); });
}
