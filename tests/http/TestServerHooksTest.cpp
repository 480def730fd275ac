// The test server's hooks that later tests wait on and swap resources with: they must report
// every request before it is answered.
#include "ClientTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using Validators = ResourceOptions::Validators;

namespace {

TEST(TestServerHooks, AHookSwapsTheResourceForTheRequestThatCalledIt) {
    TestHttpServer server;
    server.addResource("/f", "old", ResourceOptions::versioned(1));
    server.setRequestHook([&server](const RecordedRequest &request) {
        if (request.number == 2)
            server.addResource("/f", "new", ResourceOptions::versioned(2, Validators::ETag));
    });
    HttpClient client;
    Recorder first, second;
    client.get(first.request(server.url("/f")), first.sink());
    client.get(second.request(server.url("/f")), second.sink());

    EXPECT_EQ(first.body, "old");
    EXPECT_EQ(first.head.etag, "\"v1\"");
    EXPECT_EQ(first.head.lastModified, "Tue, 02 Jan 2024 10:00:00 GMT");
    EXPECT_EQ(second.body, "new");
    EXPECT_EQ(second.head.etag, "\"v2\"");
    EXPECT_TRUE(second.head.lastModified.isEmpty());
}

TEST(TestServerHooks, WaitForRequestSeesEarlierAndLaterRequests) {
    TestHttpServer server;
    server.addResource("/f", "0123456789");
    HttpClient client;
    client.get(requestFor(server.url("/f")), {});
    const auto isRange = [](const RecordedRequest &r) { return r.header("Range").has_value(); };

    std::thread later([&] { client.get(requestFor(server.url("/f"), "2-5"), {}); });
    const auto range = server.waitForRequest(isRange, 10s);
    later.join();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->number, 2);
    // One that arrived before the call counts, unless the search starts after it.
    EXPECT_EQ(server.waitForRequest(isRange, 10s).value_or(RecordedRequest{}).number, 2);
    EXPECT_FALSE(server.waitForRequest(isRange, 50ms, 2).has_value());
}

} // namespace
