/*
 * Holds checkPartResponse to a table of answers, each pairing what a plan expects of a part with
 * the status and headers a server sent. Small builders start from a plain expectation and layer a
 * growing plan, a recorded identity or an extra accepted ETag on top. The loop turns each row into
 * a response head, runs the check and sorts the outcome into accepted, mismatching or differing.
 * Refusals arrive as exceptions, and a differing one also has to name exactly the expected
 * discrepancies. An accepted answer is compared field by field with what the row promises.
 */
#include "engine/plan/PartResponseCheck.h"
#include "IdentitySupport.h"
#include "engine/http/HttpResponseHead.h"
#include "support/QtPrinters.h"
#include "support/TestSizes.h"

#include <gtest/gtest.h>

namespace {

// Part `number` of a plan of `count` parts of 1 MB, for a resource of `size` bytes (-1: unknown).
PartExpectation part(int number, int count, qint64 size) {
    // The identity stays at its default here, so rows built from this alone record no validators
    // to compare; recorded() adds them.
    PartExpectation e;
    e.partNumber = number;
    e.partCount = count;
    e.partBytes = MB;
    e.size = size;
    // The range asked for is a whole part, even where the file ends sooner. Part 3 of 2500000
    // bytes asks for 2000000-2999999, and the table accepts 2000000-2499999 because the total
    // shows that the file ends there.
    e.requested = byteRangeOf(number, 1);
    return e;
}

// The same in a plan that grows while ranges come back whole without a total.
PartExpectation growing(PartExpectation e) {
    e.openEnded = true;
    return e;
}

// The same after the cluster's ETags flipped between "v1" and "v9" while looks found one file.
PartExpectation flippingETag(PartExpectation e) {
    // The recorded identity keeps "v1"; this list adds to it instead of replacing it. It excuses
    // the ETag alone: "v9" with another Last-Modified still differs, and so does an ETag in
    // neither place, such as "v8".
    e.accepted.etags = {"\"v9\""};
    return e;
}

// The same with what the job recorded of the resource.
PartExpectation recorded(PartExpectation e, ResourceIdentity known) {
    e.identity = std::move(known);
    return e;
}

// How the check judges an answer: accepted, refused as unfit for the plan, or refused as an
// answer that differs from the recorded resource in `differs`.
struct Verdict {
    // Mismatch stands for a PartMismatchError that is not a DifferingAnswerError, Differs for a
    // DifferingAnswerError. A range that starts right but stops early, 1000000-1399999 of 2500000,
    // is a Mismatch; one that starts at 0 instead of 1000000 is Differs.
    enum class Kind { Accepted, Mismatch, Differs } kind;
    // Read for Differs rows only; the other two kinds leave it empty.
    Discrepancies differs = {};
};
constexpr Verdict Accepted{Verdict::Kind::Accepted};
constexpr Verdict Mismatch{Verdict::Kind::Mismatch};
// Takes the whole set, so a row can expect several discrepancies at once, joined with |.
Verdict differs(Discrepancies what) {
    return {Verdict::Kind::Differs, what};
}

} // namespace

// A total has to fit the part count when the plan has no size: three 1 MB parts take 2000001 but
// not 2000000, which two parts would hold. A single part without a size is the exception and may
// grow, so 25000000 passes there. A 200 passes for several parts only if its length equals the
// known size: 2500000 does, while 2400000 or no length is a Body discrepancy. For a one-part plan
// a missing length is fine, and a known size of 700000 then fills in.
TEST(PartResponseCheck, AcceptsOnlyTheRequestedPartOfTheRecordedResource) {
    // Part 2 covers 1000000-1999999 and lies wholly inside the 2500000 bytes, so neither a short
    // nor a longer range can be excused by the end of the file.
    const PartExpectation middle = part(2, 3, 2500000);
    // The ETag includes its quotes, as in the header. Rows with this expectation test the
    // validators on top of the range rules.
    const PartExpectation middleV1 = recorded(middle, {2500000, "\"v1\"", Monday});
    // Rows are filled by position, and those that stop early take the defaults below. A new field
    // belongs at the end with a default, or the values of the existing rows shift.
    const struct {
        const char *what;
        PartExpectation expected;
        int status;
        // Both ends are inclusive, and * means that the server gives no total. Text that does not
        // parse, a last byte before the first and a number too large for 64 bits are all expected
        // as a Mismatch.
        const char *contentRange;
        // If present, it has to agree with the range: 2000000 against 1000000-1999999, which is
        // 1000000 bytes, is a Body discrepancy.
        qint64 contentLength; // -1: none
        // Empty means the header was not sent, which is no discrepancy even when a value is
        // recorded. The weak form W/"v1" counts as equal to "v1".
        QByteArray etag;
        // Compared as a point in time, not as text: the three HTTP date forms of the same moment
        // all match Monday.
        QByteArray lastModified;
        Verdict verdict;
        // What an accepted answer promises: the body's length (-1: any), a whole resource,
        // the size a plan may grow from.
        qint64 bodyBytes = -1;
        // True in the accepted 200 rows, where the body is the entire file although only a part
        // was asked for.
        bool whole = false;
        // Filled from the total of a Content-Range only. A 200 leaves it at -1 even with a length
        // of 5500000, so a whole file does not make the plan grow.
        qint64 size = -1;
        RangeExtent extent = RangeExtent::Known;
        // Stands last because a single row sets it: gzip is refused as a Body discrepancy although
        // its range is right.
        QByteArray contentEncoding = {};
    } cases[] = {
        {"middle part",
         middle,
         206,
         "bytes 1000000-1999999/2500000",
         -1,
         {},
         {},
         Accepted,
         MB,
         false,
         2500000},
        {"last part ends with the file",
         part(3, 3, 2500000),
         206,
         "bytes 2000000-2499999/2500000",
         500000,
         {},
         {},
         Accepted,
         500000,
         false,
         2500000},
        {"size unknown to the server",
         middle,
         206,
         "bytes 1000000-1999999/*",
         -1,
         {},
         {},
         Accepted,
         MB},
        {"size unknown to both, the whole range: the file may go on",
         part(1, 1, -1),
         206,
         "bytes 0-999999/*",
         -1,
         {},
         {},
         Accepted,
         MB,
         false,
         -1,
         RangeExtent::FullTotalUnknown},
        {"size unknown to both, a short range: the file ends here",
         part(1, 1, -1),
         206,
         "bytes 0-699/*",
         -1,
         {},
         {},
         Accepted,
         700,
         false,
         -1,
         RangeExtent::ShortTotalUnknown},
        {"growing plan, a middle part ends the file",
         growing(part(2, 4, -1)),
         206,
         "bytes 1000000-1499999/*",
         -1,
         {},
         {},
         Accepted,
         500000,
         false,
         -1,
         RangeExtent::ShortTotalUnknown},
        {"growing plan, a later total holds",
         growing(part(3, 4, -1)),
         206,
         "bytes 2000000-2999999/9000000",
         -1,
         {},
         {},
         Accepted,
         MB,
         false,
         9000000},
        {"resumed plan without a size, a middle part short",
         part(2, 3, -1),
         206,
         "bytes 1000000-1499999/*",
         -1,
         {},
         {},
         Mismatch},
        {"a body in another encoding",
         middle,
         206,
         "bytes 1000000-1999999/2500000",
         -1,
         {},
         {},
         differs(Discrepancy::Body),
         -1,
         false,
         -1,
         RangeExtent::Known,
         "gzip"},
        {"resumed plan, size in its bounds",
         part(2, 3, -1),
         206,
         "bytes 1000000-1999999/2000001",
         -1,
         {},
         {},
         Accepted,
         MB,
         false,
         2000001},
        {"plan without a size grows",
         part(1, 1, -1),
         206,
         "bytes 0-999999/25000000",
         -1,
         {},
         {},
         Accepted,
         MB,
         false,
         25000000},
        {"plan without a size, 206 held to its range",
         part(1, 1, -1),
         206,
         "bytes 0-999999/5500000",
         -1,
         {},
         {},
         Accepted,
         MB,
         false,
         5500000},
        {"plan without a size, 206 of a short file",
         part(1, 1, -1),
         206,
         "bytes 0-699/700",
         -1,
         {},
         {},
         Accepted,
         700,
         false,
         700},
        {"starts elsewhere",
         middle,
         206,
         "bytes 0-999999/2500000",
         -1,
         {},
         {},
         differs(Discrepancy::RangeStart)},
        {"file larger than the plan",
         middle,
         206,
         "bytes 1000000-1999999/9000000",
         -1,
         {},
         {},
         differs(Discrepancy::Size)},
        {"resumed plan, file too small",
         part(2, 3, -1),
         206,
         "bytes 1000000-1999999/2000000",
         -1,
         {},
         {},
         differs(Discrepancy::Size)},
        {"server caps the range",
         middle,
         206,
         "bytes 1000000-1399999/2500000",
         -1,
         {},
         {},
         Mismatch},
        {"more than asked", middle, 206, "bytes 1000000-2499999/2500000", -1, {}, {}, Mismatch},
        {"more than asked, plan without a size",
         part(1, 1, -1),
         206,
         "bytes 0-1999999/5500000",
         -1,
         {},
         {},
         Mismatch},
        {"last part cut short",
         part(3, 3, 2500000),
         206,
         "bytes 2000000-2399999/2500000",
         -1,
         {},
         {},
         Mismatch},
        {"length disagrees with range",
         middle,
         206,
         "bytes 1000000-1999999/2500000",
         2000000,
         {},
         {},
         differs(Discrepancy::Body)},
        {"last byte before first",
         middle,
         206,
         "bytes 1000000-999999/2500000",
         -1,
         {},
         {},
         Mismatch},
        {"no range at all", middle, 206, "", -1, {}, {}, Mismatch},
        {"not a Content-Range", middle, 206, "bytes=1000000-1999999/2500000", -1, {}, {}, Mismatch},
        {"huge numbers", middle, 206, "bytes 1000000-99999999999999999999/*", -1, {}, {}, Mismatch},

        // A 200 is the whole resource where it can stand for the part.
        {"whole file to a range request",
         middle,
         200,
         "",
         2500000,
         {},
         {},
         Accepted,
         2500000,
         true},
        {"whole file of another length to a plan of parts",
         middle,
         200,
         "",
         2400000,
         {},
         {},
         differs(Discrepancy::Body)},
        {"whole file without a length to a plan of parts",
         middle,
         200,
         "",
         -1,
         {},
         {},
         differs(Discrepancy::Body)},
        {"resumed plan without a size, whole file",
         part(2, 3, -1),
         200,
         "",
         2500000,
         {},
         {},
         differs(Discrepancy::Body)},
        {"resumed plan without a size, whole file without a length",
         part(2, 3, -1),
         200,
         "",
         -1,
         {},
         {},
         differs(Discrepancy::Body)},
        {"resumed plan without a size, whole file too small",
         part(2, 3, -1),
         200,
         "",
         100,
         {},
         {},
         differs(Discrepancy::Body)},
        {"whole file for a one-part plan",
         part(1, 1, 700000),
         200,
         "",
         700000,
         {},
         {},
         Accepted,
         700000,
         true},
        {"whole file without a length for a one-part plan",
         part(1, 1, 700000),
         200,
         "",
         -1,
         {},
         {},
         Accepted,
         700000,
         true},
        {"whole file of unknown size", part(1, 1, -1), 200, "", -1, {}, {}, Accepted, -1, true},
        {"whole file longer than a part never grows the plan",
         part(1, 1, -1),
         200,
         "",
         5500000,
         {},
         {},
         Accepted,
         5500000,
         true},
        {"whole file of another size",
         part(1, 1, 700000),
         200,
         "",
         800000,
         {},
         {},
         differs(Discrepancy::Size)},

        // Every answer is held against the resource the job recorded.
        {"same validators", middleV1, 206, "bytes 1000000-1999999/2500000", -1, "\"v1\"", Monday,
         Accepted, MB, false, 2500000},
        {"weak form of the same ETag", middleV1, 206, "bytes 1000000-1999999/2500000", -1,
         "W/\"v1\"", Monday, Accepted, MB, false, 2500000},
        {"Last-Modified in another of HTTP's date forms", middleV1, 206,
         "bytes 1000000-1999999/2500000", -1, "\"v1\"", "Monday, 01-Jan-24 10:00:00 GMT", Accepted,
         MB, false, 2500000},
        {"Last-Modified in the asctime form", middleV1, 206, "bytes 1000000-1999999/2500000", -1,
         "\"v1\"", "Mon Jan  1 10:00:00 2024", Accepted, MB, false, 2500000},
        {"an ETag the cluster flips to", flippingETag(middleV1), 206,
         "bytes 1000000-1999999/2500000", -1, "\"v9\"", Monday, Accepted, MB, false, 2500000},
        {"an ETag the cluster flips to, Last-Modified still counts", flippingETag(middleV1), 206,
         "bytes 1000000-1999999/2500000", -1, "\"v9\"", Tuesday,
         differs(Discrepancy::LastModified)},
        {"an ETag never seen before, after the flips", flippingETag(middleV1), 206,
         "bytes 1000000-1999999/2500000", -1, "\"v8\"", Monday, differs(Discrepancy::ETag)},
        {"ETag and Last-Modified both differ", middleV1, 206, "bytes 1000000-1999999/2500000", -1,
         "\"v2\"", Tuesday, differs(Discrepancy::ETag | Discrepancy::LastModified)},
        {"validators dropped on the way",
         middleV1,
         206,
         "bytes 1000000-1999999/2500000",
         -1,
         {},
         {},
         Accepted,
         MB,
         false,
         2500000},
        {"ETag changed", middleV1, 206, "bytes 1000000-1999999/2500000", -1, "\"v2\"", Monday,
         differs(Discrepancy::ETag)},
        {"Last-Modified changed", middleV1, 206, "bytes 1000000-1999999/2500000", -1, "\"v1\"",
         Tuesday, differs(Discrepancy::LastModified)},
        {"size changed",
         middleV1,
         206,
         "bytes 1000000-1999999/2600000",
         -1,
         {},
         {},
         differs(Discrepancy::Size)},
        {"ETag changed although the range is wrong too",
         middleV1,
         206,
         "bytes 0-999999/2500000",
         -1,
         "\"v2\"",
         {},
         differs(Discrepancy::ETag | Discrepancy::RangeStart)},
        {"whole file with another ETag",
         middleV1,
         200,
         "",
         2500000,
         "\"v2\"",
         {},
         differs(Discrepancy::ETag)},
        {"whole file of the recorded version", middleV1, 200, "", 2500000, "\"v1\"", Monday,
         Accepted, 2500000, true},
        {"one-part plan, whole file of another size",
         recorded(part(1, 1, 700000), identity(700000)),
         200,
         "",
         800000,
         {},
         {},
         differs(Discrepancy::Size)},
        {"plan without a size, ETag recorded, another one sent",
         recorded(part(1, 1, -1), identity(-1, "\"v1\"")),
         206,
         "bytes 0-999999/5500000",
         -1,
         "\"v2\"",
         {},
         differs(Discrepancy::ETag)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponseHead head;
        head.status = c.status;
        head.statusLine = c.status == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 206 Partial Content";
        head.contentRange = c.contentRange;
        // A row's -1 leaves the length unset, which the check has to tell apart from a length that
        // was sent.
        if (c.contentLength >= 0)
            head.contentLength = c.contentLength;
        head.etag = c.etag;
        head.lastModified = c.lastModified;
        head.contentEncoding = c.contentEncoding;
        // The refusal cases leave through continue, which acts on the loop over the rows; only
        // Accepted breaks out of the switch and reaches the checks below it.
        switch (c.verdict.kind) {
        case Verdict::Kind::Differs:
            try {
                // Any exception other than DifferingAnswerError is not caught here. It would leave
                // the test body, and the rows after this one would not run.
                checkPartResponse(head, c.expected);
                ADD_FAILURE() << "accepted";
            } catch (const DifferingAnswerError &e) {
                // Compares the complete set, so a check that stopped at the first discrepancy
                // would fail the row expecting both ETag and RangeStart.
                EXPECT_EQ(e.discrepancies(), c.verdict.differs) << e.detail().toStdString();
                EXPECT_FALSE(e.detail().isEmpty());
            }
            continue;
        case Verdict::Kind::Mismatch:
            try {
                checkPartResponse(head, c.expected);
                ADD_FAILURE() << "accepted";
            } catch (const DifferingAnswerError &e) {
                // This handler comes before the one for PartMismatchError, so a differing answer
                // fails the row even if the broader type would catch it too.
                ADD_FAILURE() << "taken for a differing answer: " << e.message().toStdString();
            } catch (const PartMismatchError &) {
            }
            continue;
        case Verdict::Kind::Accepted:
            break;
        }
        try {
            const PartAnswer answer = checkPartResponse(head, c.expected);
            // For a 206 this is the length of the range served: 0-699 gives 700, not the 1000000
            // asked for. It stays -1 only for a whole file whose size nobody knows.
            EXPECT_EQ(answer.bodyBytes, c.bodyBytes);
            // An unknown length has to become an empty limit, not a limit of -1.
            EXPECT_EQ(answer.bodyLimit(),
                      c.bodyBytes >= 0 ? std::optional(c.bodyBytes) : std::nullopt);
            EXPECT_EQ(answer.wholeResource, c.whole);
            EXPECT_EQ(answer.size, c.size);
            EXPECT_EQ(answer.extent, c.extent);
            // The identity has to come from this answer's own headers, not from the recorded one,
            // so it can differ from the expectation, for instance when the validators were dropped
            // on the way.
            EXPECT_EQ(answer.identity, ResourceIdentity::of(head));
        } catch (const PartMismatchError &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}
