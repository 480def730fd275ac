#pragma once

#include "engine/http/HttpClient.h"

#include <QScopeGuard>
#include <atomic>
#include <memory>

// A client of its own for one request at a time that any thread may give up: a stop, or a
// program asked to end, never waits for a silent server. Each request gets a new client, so that
// one given up leaves no connection behind.
class AbortableClient {
public:
    explicit AbortableClient(HttpClient::TimeLimits limits) : m_limits(limits) {}

    // Runs `use` with a new client on the calling thread; abort() gives it up meanwhile.
    template <typename Use> auto run(Use use) {
        m_client = std::make_unique<HttpClient>(m_limits);
        m_inFlight.store(m_client.get());
        const auto leave = qScopeGuard([this] { m_inFlight.store(nullptr); });
        return use(*m_client);
    }
    // From any thread, also from inside the client's own waiting: the request under way gives
    // up at once.
    void abort() {
        if (HttpClient *client = m_inFlight.load())
            client->abort();
    }

private:
    const HttpClient::TimeLimits m_limits;
    // Kept after its request until the next one: a late abort() never meets a client that is gone.
    std::unique_ptr<HttpClient> m_client;
    std::atomic<HttpClient *> m_inFlight{nullptr};
};
