#include "engine/plan/ResourceIdentity.h"
#include "IdentitySupport.h"
#include "engine/http/HttpResponseHead.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Passing std::nullopt as length means the answer has no Content-Length, which is not the same as
// a length of 0.
HttpResponseHead headOf(int status, QByteArray contentRange, std::optional<qint64> length,
                        QByteArray etag = {}, QByteArray lastModified = {}) {
    HttpResponseHead head;
    head.status = status;
    head.contentRange = std::move(contentRange);
    head.contentLength = length;
    head.etag = std::move(etag);
    head.lastModified = std::move(lastModified);
    return head;
}

// A 206 takes the size from the total behind the slash: "bytes 0-999/5500000" gives 5500000, not
// the 1000 bytes of its body. A range that ends before it starts, such as 5-1, voids its total of
// 9 as well. The ETag is kept as sent, with its W/ prefix.
TEST(ResourceIdentity, AnAnswerTellsTheSizeOfTheWholeResource) {
    const struct {
        const char *what;
        HttpResponseHead head;
        ResourceIdentity expected;
    } cases[] = {
        {"206 names the total",
         headOf(206, "bytes 0-999/5500000", 1000, "\"v1\"", Monday),
         {5500000, "\"v1\"", Monday}},
        {"206 without a total", headOf(206, "bytes 0-999/*", 1000, "W/\"v1\""),
         identity(-1, "W/\"v1\"")},
        {"206 with a broken range", headOf(206, "bytes 5-1/9", 1000), {}},
        {"200 with a length", headOf(200, {}, 5500000, {}, Monday), identity(5500000, {}, Monday)},
        {"200 without a length", headOf(200, {}, std::nullopt), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResourceIdentity::of(c.head), c.expected) << c.what;
}

TEST(ResourceIdentity, NamesWhatChangedAndComparesOnlyWhatBothKnow) {
    const ResourceIdentity full{5500000, "\"v1\"", Monday};
    // Closes the parenthesis that the text in changed opens, so a full message is changed, the
    // difference, then tail.
    const QString tail = QStringLiteral(
        "): die fertigen Teile passen nicht mehr zu ihr. Bitte den Download neu starten.");
    const QString changed = QStringLiteral("Die Datei auf dem Server hat sich geändert (");
    // Dates are compared as points in time, so the three HTTP spellings of Monday are equal,
    // whereas "gestern" and "heute" can only be compared as text.
    const struct {
        const char *what;
        ResourceIdentity recorded;
        ResourceIdentity seen;
        // One difference is named at most: if ETag, date and size all differ, the text mentions
        // the ETag alone.
        QString reason; // empty: no change
    } cases[] = {
        {"the same", full, full, {}},
        {"nothing seen", full, {}, {}},
        {"nothing recorded", {}, full, {}},
        {"weak form of the same ETag", full, {5500000, "W/\"v1\"", Monday}, {}},
        {"ETag dropped by a proxy", full, identity(5500000, {}, Monday), {}},
        {"ETag", full, {5500000, "\"v2\"", Monday}, changed + "ETag \"v2\" statt \"v1\"" + tail},
        {"weak ETag",
         full,
         {5500000, "W/\"v2\"", Monday},
         changed + "ETag W/\"v2\" statt \"v1\"" + tail},
        {"ETag without quotes", identity(-1, "v1"), identity(-1, "v2"),
         changed + "ETag \"v2\" statt \"v1\"" + tail},
        {"Last-Modified",
         full,
         {5500000, "\"v1\"", Tuesday},
         changed + "Last-Modified \"" + Tuesday + "\" statt \"" + Monday + "\"" + tail},
        {"Last-Modified in the obsolete date form",
         full,
         {5500000, "\"v1\"", "Monday, 01-Jan-24 10:00:00 GMT"},
         {}},
        {"Last-Modified in the asctime form",
         full,
         {5500000, "\"v1\"", "Mon Jan  1 10:00:00 2024"},
         {}},
        {"Last-Modified that is no date is compared as it stands", identity(-1, {}, "gestern"),
         identity(-1, {}, "heute"), changed + "Last-Modified \"heute\" statt \"gestern\"" + tail},
        {"size with the same validators",
         full,
         {5600000, "\"v1\"", Monday},
         changed + "Größe 5600000 statt 5500000 Bytes" + tail},
        {"size, no validators", identity(5500000), identity(5600000),
         changed + "Größe 5600000 statt 5500000 Bytes" + tail},
        {"ETag named before the size",
         full,
         {5600000, "\"v2\"", Tuesday},
         changed + "ETag \"v2\" statt \"v1\"" + tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto reason = c.recorded.changeIn(c.seen);
        // No change comes back as an empty optional, which is mapped to the empty string the table
        // uses for it.
        EXPECT_EQ(reason.value_or(QString()), c.reason);
    }
}

TEST(ResourceIdentity, NamesEveryDifferenceAndAcceptsTheValuesAClusterFlipsBetween) {
    const ResourceIdentity full{5500000, "\"v1\"", Monday};
    const ResourceIdentity allOther{5600000, "\"v2\"", Tuesday};
    const struct {
        const char *what;
        AcceptedValidators accepted;
        Discrepancies differs;
    } cases[] = {
        {"nothing accepted", {}, Discrepancy::ETag | Discrepancy::LastModified | Discrepancy::Size},
        {"the other ETag accepted, weak or not",
         {{"W/\"v2\""}, {}},
         Discrepancy::LastModified | Discrepancy::Size},
        {"another ETag accepted",
         {{"\"v3\""}, {}},
         Discrepancy::ETag | Discrepancy::LastModified | Discrepancy::Size},
        {"both accepted, Last-Modified in another date form",
         {{"\"v2\""}, {"Tuesday, 02-Jan-24 10:00:00 GMT"}},
         Discrepancy::Size},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto mismatch = full.mismatchIn(allOther, c.accepted);
        ASSERT_TRUE(mismatch);
        EXPECT_EQ(mismatch->what, c.differs);
        EXPECT_EQ(mismatch->etag, allOther.etag);
    }
    EXPECT_FALSE(full.mismatchIn({5500000, "\"v2\"", Tuesday}, {{"\"v2\""}, {Tuesday}}));
}

TEST(ResourceIdentity, FillingKeepsWhatIsKnown) {
    ResourceIdentity known = identity(-1, "\"v1\"");
    // The size of -1 and the missing date are filled in, but the known "v1" stays although the
    // source says "v2".
    known.fillFrom({5500000, "\"v2\"", Monday});
    EXPECT_EQ(known, (ResourceIdentity{5500000, "\"v1\"", Monday}));
    EXPECT_FALSE(known.isEmpty());
    EXPECT_TRUE(ResourceIdentity{}.isEmpty());
}

} // namespace
