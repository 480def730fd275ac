/*
 * Resolves host names without letting a slow lookup hold up the request. lookUpHost() starts the
 * resolver on a detached thread and waits on an event descriptor, together with the abort event
 * and the deadline. Both sides own a LookupState through a shared pointer, so either may end
 * first. The thread fills in the addresses, sets `finished` and signals, in that order; the
 * waiting side reads the addresses only after it has seen `finished`.
 */
#include "engine/http/HostLookup.h"

#include "engine/http/FdWait.h"
#include "engine/http/HttpRequestError.h"
#include "engine/http/NetErrorText.h"
#include "engine/http/WakeupEvent.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <thread>

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

// Shared by the waiting request and the lookup thread; whichever ends last frees it.
struct LookupState {
    WakeupEvent done;
    std::atomic<bool> finished{false};
    std::vector<ResolvedAddress> addresses; // written by the thread before `finished`
};

QString quoted(const QByteArray &host) {
    return QStringLiteral("\"%1\"").arg(QString::fromUtf8(host));
}

} // namespace

std::vector<ResolvedAddress> systemResolve(const QByteArray &host, quint16 port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    QByteArray name = host;
    // getaddrinfo() expects an IPv6 literal without the brackets of a URL, so "[::1]" becomes
    // "::1".
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    addrinfo *found = nullptr;
    // Every lookup error gives an empty list, which lookUpHost() reports as a server that was not
    // found.
    if (::getaddrinfo(name.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return {};
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    std::vector<ResolvedAddress> addresses;
    for (const addrinfo *a = list.get(); a; a = a->ai_next) {
        // A longer address would overrun the fixed storage in the memcpy below.
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedAddress resolved;
        std::memcpy(&resolved.address, a->ai_addr, a->ai_addrlen);
        resolved.length = a->ai_addrlen;
        addresses.push_back(resolved);
    }
    return addresses;
}

std::vector<ResolvedAddress> lookUpHost(const HostResolver &resolver, const QByteArray &host,
                                        quint16 port,
                                        std::chrono::steady_clock::time_point deadline,
                                        const WaitWatch &watch) {
    using Kind = HttpRequestError::Kind;
    std::shared_ptr<LookupState> state;
    try {
        state = std::make_shared<LookupState>();
        // The captures are copies because the thread may outlive this call and the caller's
        // arguments after a time-out or an abort.
        std::thread([state, resolver, host, port] {
            try {
                state->addresses = resolver(host, port);
            } catch (...) {
                // An exception that left the thread function would terminate the whole program.
                state->addresses.clear(); // a resolver that fails finds nothing
            }
            // Release pairs with the acquire load below, which makes the addresses visible to the
            // waiting thread. Signalling first could wake it while `finished` is still false.
            state->finished.store(true, std::memory_order_release);
            state->done.signal();
        }).detach();
    } catch (const std::exception &) {
        // No thread or no event left in this process.
        throw HttpRequestError(QStringLiteral("Der Server %1 kann nicht gesucht werden: %2")
                                   .arg(quoted(host), netErrorText(EMFILE)),
                               Kind::Path);
    }

    switch (waitForFd(state->done.fd(), POLLIN, watch, deadline)) {
    case FdWaitResult::Aborted:
        throw HttpRequestError(abortedMessage(), Kind::Aborted);
    case FdWaitResult::TimedOut:
        throw HttpRequestError(
            QStringLiteral("Zeitüberschreitung bei der Suche nach dem Server %1").arg(quoted(host)),
            Kind::Path);
    case FdWaitResult::Failed:
        throw HttpRequestError(QStringLiteral("Fehler beim Warten auf die Suche nach %1: %2")
                                   .arg(quoted(host), netErrorText(errno)),
                               Kind::Path);
    case FdWaitResult::Ready:
        break;
    }
    if (!state->finished.load(std::memory_order_acquire) || state->addresses.empty())
        throw HttpRequestError(
            QStringLiteral("Der Server %1 wurde nicht gefunden").arg(quoted(host)), Kind::Path);
    // The thread no longer touches the addresses once `finished` is set, so they can be moved out.
    return std::move(state->addresses);
}
