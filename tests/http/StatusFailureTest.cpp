// Which answers count against the path and which against the resource, and the strict reading
// of Retry-After.
#include "engine/http/StatusFailure.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Kind = HttpRequestError::Kind;

struct StatusKindCase {
    int status;
    bool viaProxy;
    QByteArray retryAfter;
    Kind kind;
    std::optional<int> retrySeconds;
};

TEST(StatusFailure, KindAndRetryAfterFollowTheStatus) {
    const StatusKindCase cases[] = {
        {404, false, {}, Kind::Status, std::nullopt},
        {416, false, {}, Kind::Status, std::nullopt},
        {500, false, "10", Kind::Status, std::nullopt},
        {301, false, {}, Kind::Status, std::nullopt},
        {401, true, {}, Kind::Status, std::nullopt},
        {407, false, {}, Kind::Status, std::nullopt},
        {407, true, {}, Kind::Path, std::nullopt},
        {502, false, "10", Kind::Path, std::nullopt},
        {504, true, {}, Kind::Path, std::nullopt},
        {503, false, {}, Kind::Path, std::nullopt},
        {503, false, "10", Kind::Path, 10},
        {429, true, "0", Kind::Path, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        const HttpRequestError e =
            statusFailure(c.status, "HTTP/1.1 " + QByteArray::number(c.status) + " Text",
                          c.retryAfter, c.viaProxy);
        EXPECT_EQ(e.message(), QStringLiteral("HTTP/1.1 %1 Text").arg(c.status));
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.retryAfterSeconds(), c.retrySeconds);
    }
}

TEST(StatusFailure, RetryAfterIsReadStrictly) {
    const std::pair<QByteArray, std::optional<int>> cases[] = {
        {"0", 0},
        {"120", 120},
        {"007", 7},
        {"86400", 86400},
        {"86401", 86400},
        {"99999999999999999999999", 86400},
        {"", std::nullopt},
        {"+5", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
    };
    for (const auto &[text, seconds] : cases)
        EXPECT_EQ(parseRetryAfterSeconds(text), seconds) << text.toStdString();
}

} // namespace
