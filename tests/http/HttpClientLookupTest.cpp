// Finding the server: every address of the host is tried in turn, and a lookup that hangs
// never holds a request beyond its time limit or an abort. A fake resolver stands in for the
// DNS; every address is a loopback one.
#include "ClientTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

ResolvedAddress loopback(quint16 port) {
    ResolvedAddress resolved;
    auto *in = reinterpret_cast<sockaddr_in *>(&resolved.address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(port);
    resolved.length = sizeof(sockaddr_in);
    return resolved;
}

// Always answers with the same addresses, whatever the name.
HostResolver fixedResolver(std::vector<ResolvedAddress> addresses) {
    return [addresses](const QByteArray &, quint16) { return addresses; };
}

// A lookup that hangs until the test lets it go (or ten seconds have passed), as a DNS server
// does that never answers. The lookup thread keeps the gate alive after the test has ended.
struct HangingLookup {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    HostResolver resolver() const {
        return [gate = gate](const QByteArray &, quint16) {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            gate->changed.wait_for(lock, 10s, [&] { return gate->open; });
            return std::vector<ResolvedAddress>{loopback(1)};
        };
    }
    // Waits until a lookup hangs in the resolver.
    void waitUntilEntered() const {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait_for(lock, 10s, [&] { return gate->entered; });
    }
    ~HangingLookup() {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->changed.notify_all();
    }
};

const QString kUrl = QStringLiteral("http://files.example:8080/f");

TEST(HttpClientLookup, TriesTheNextAddressWhenOneRefuses) {
    TestHttpServer server;
    server.addResource("/f", "found");
    HttpClient client({}, fixedResolver({loopback(closedPort()), loopback(server.port())}));
    Recorder r;
    client.get(requestFor(kUrl), r.sink());
    EXPECT_EQ(r.body, "found");
    EXPECT_EQ(server.requests().at(0).header("Host").value_or("-"), "files.example:8080");
}

TEST(HttpClientLookup, FailsAsAPathWhenNoAddressAnswers) {
    struct Case {
        const char *name;
        std::vector<ResolvedAddress> addresses;
        QString message;
    };
    const Case cases[] = {
        {"AllRefused",
         {loopback(closedPort()), loopback(closedPort())},
         "Verbindung zu files.example:8080 fehlgeschlagen: Verbindung abgelehnt"},
        {"NameUnknown", {}, "Der Server \"files.example\" wurde nicht gefunden"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client({}, fixedResolver(c.addresses));
        const auto error = requestErrorOf([&] { client.get(requestFor(kUrl), {}); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), c.message);
        EXPECT_STREQ(kindName(error->kind()), "Path");
    }
}

TEST(HttpClientLookup, AbortLeavesAHangingLookupBehind) {
    HangingLookup lookup;
    HttpClient client({}, lookup.resolver()); // default limits: only abort() ends the wait
    Clock::time_point abortedAt;
    std::thread stopper([&] {
        lookup.waitUntilEntered();
        abortedAt = Clock::now();
        client.abort();
    });
    const auto error = requestErrorOf([&] { client.get(requestFor(kUrl), {}); });
    const auto ended = Clock::now();
    stopper.join();
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(kindName(error->kind()), "Aborted");
    EXPECT_LT(ended - abortedAt, 1s);
}

TEST(HttpClientLookup, HangingLookupRunsOutWithTheConnectTime) {
    HangingLookup lookup;
    HttpClient client(HttpTimeLimits{300ms, 300ms, 300ms}, lookup.resolver());
    const auto started = Clock::now();
    const auto error = requestErrorOf([&] { client.get(requestFor(kUrl), {}); });
    EXPECT_LT(Clock::now() - started, 2s);
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(kindName(error->kind()), "Path");
    EXPECT_EQ(error->message(),
              QStringLiteral("Zeitüberschreitung bei der Suche nach dem Server \"files.example\""));
}

} // namespace
