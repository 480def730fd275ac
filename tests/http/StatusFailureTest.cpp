// Which answers count against the path and which against the resource, and the strict reading
// of Retry-After.
#include "engine/http/StatusFailure.h"
#include "engine/http/HttpDate.h"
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

// 2015-10-21 07:28:00 UTC, the moment the dates below are counted from.
const auto kNow = std::chrono::sys_days{std::chrono::year{2015} / 10 / 21} + std::chrono::hours{7} +
                  std::chrono::minutes{28};

TEST(StatusFailure, RetryAfterIsReadStrictlyInSecondsOrAsADate) {
    using std::chrono::milliseconds;
    const struct {
        QByteArray text;
        std::optional<int> seconds;
        milliseconds nowOffset = milliseconds{0};
    } cases[] = {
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
        // The three forms of an HTTP date, counted from now.
        {"Wed, 21 Oct 2015 07:30:00 GMT", 120},
        {"Wednesday, 21-Oct-15 07:30:00 GMT", 120},
        {"Wed Oct 21 07:30:00 2015", 120},
        {"Wed Oct 21 08:28:00 2015", 3600},
        {"Thu Oct  22 07:28:00 2015", std::nullopt},
        {"Thu Oct 22 07:28:00 2015", 86400},
        // A part of a second still to wait counts as a whole one.
        {"Wed, 21 Oct 2015 07:30:00 GMT", 121, milliseconds{-300}},
        {"Wed, 21 Oct 2015 07:30:00 GMT", 120, milliseconds{300}},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 0},
        {"Tue, 20 Oct 2015 07:28:00 GMT", 0},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Fri, 21 Oct 2016 07:28:00 GMT", 86400},
        // Dates far beyond the clock's nanoseconds either way.
        {"Fri, 31 Dec 9999 23:59:59 GMT", 86400},
        {"Mon, 01 Jan 0001 00:00:00 GMT", 0},
        {"Wed, 21 Oct 2015 07:30:00 UTC", std::nullopt},
        {"Wed, 21 Oct 2015 07:30:00 gmt", std::nullopt},
        {"wed, 21 Oct 2015 07:30:00 GMT", std::nullopt},
        {"Wed, 21 Okt 2015 07:30:00 GMT", std::nullopt},
        {"Wed, 31 Nov 2015 07:30:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015 24:00:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015 7:30:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015 07:30:00 GMT trailing", std::nullopt},
        {"Wed, 21 Oct 2015 07:30:00 GMT\xff", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseRetryAfterSeconds(c.text, kNow + c.nowOffset), c.seconds)
            << c.text.toStdString() << " at " << c.nowOffset.count() << " ms";
}

// Each form reads to its day; a two-digit year is the latest that is not fifty years ahead.
TEST(HttpDate, EachFormGivesItsDay) {
    using namespace std::chrono;
    const struct {
        QByteArray text;
        year_month_day date;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", year{1994} / 11 / 6},
        {"Sun Nov  6 08:49:37 1994", year{1994} / 11 / 6},
        {"Sat, 29 Feb 2020 23:59:60 GMT", year{2020} / 3 / 1},
        {"Sunday, 06-Nov-94 08:49:37 GMT", year{1994} / 11 / 6},
        {"Saturday, 06-Nov-65 08:49:37 GMT", year{2065} / 11 / 6},
        {"Friday, 06-Nov-66 08:49:37 GMT", year{1966} / 11 / 6},
        {"Monday, 01-Jan-00 00:00:00 GMT", year{2000} / 1 / 1},
    };
    for (const auto &c : cases) {
        const auto parsed = parseHttpDate(c.text, kNow);
        ASSERT_TRUE(parsed.has_value()) << c.text.toStdString();
        EXPECT_EQ(year_month_day{floor<days>(*parsed)}, c.date) << c.text.toStdString();
    }
}

// The fifty years after now may reach into the next century, and the fifty before into the last.
TEST(HttpDate, ATwoDigitYearIsLookedForAcrossTheCentury) {
    using namespace std::chrono;
    const struct {
        sys_days now;
        QByteArray yy;
        year expected;
    } cases[] = {
        {year{2090} / 1 / 1, "17", year{2117}}, {year{2090} / 1 / 1, "40", year{2140}},
        {year{2090} / 1 / 1, "41", year{2041}}, {year{2090} / 1 / 1, "89", year{2089}},
        {year{1970} / 6 / 1, "20", year{2020}}, {year{1970} / 6 / 1, "21", year{1921}},
        {year{1970} / 6 / 1, "69", year{1969}},
    };
    for (const auto &c : cases) {
        const QByteArray text = "Monday, 06-Nov-" + c.yy + " 08:49:37 GMT";
        const auto parsed = parseHttpDate(text, c.now);
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        EXPECT_EQ(year_month_day{floor<days>(*parsed)}.year(), c.expected)
            << text.toStdString() << " in " << int(year_month_day{c.now}.year());
    }
}

} // namespace
