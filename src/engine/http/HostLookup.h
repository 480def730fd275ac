#pragma once

#include "engine/http/FdWait.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <vector>

// One address of a host, ready for connect().
struct ResolvedAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Turns a host name into the addresses to try, in that order; empty when the name is unknown.
// It runs on a thread of its own and may block as long as it likes.
using HostResolver =
    std::function<std::vector<ResolvedAddress>(const QByteArray &host, quint16 port)>;

// getaddrinfo(): every stream address of the host, in the system's order. A host in brackets
// is an IPv6 literal.
std::vector<ResolvedAddress> systemResolve(const QByteArray &host, quint16 port);

// Runs `resolver` on a detached thread and waits for its answer until `deadline`, watching the
// abort event: a lookup that hangs can always be left behind; it ends on its own later and its
// answer is dropped. Throws HttpRequestError: Path when the name is unknown or the wait runs
// out, Aborted on abort.
std::vector<ResolvedAddress> lookUpHost(const HostResolver &resolver, const QByteArray &host,
                                        quint16 port,
                                        std::chrono::steady_clock::time_point deadline,
                                        const WaitWatch &watch);
