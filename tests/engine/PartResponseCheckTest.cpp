#include "engine/parts/PartResponseCheck.h"
#include "engine/http/HttpResponseHead.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 MB = 1000000;

// Part `number` of a plan of `count` parts of 1 MB, for a resource of `size` bytes (-1: unknown).
PartExpectation part(int number, int count, qint64 size) {
    PartExpectation e;
    e.partNumber = number;
    e.partCount = count;
    e.partBytes = MB;
    e.size = size;
    e.requested = byteRangeOf(number, 1);
    return e;
}

} // namespace

TEST(PartResponseCheck, AcceptsExactlyTheRequestedRangeOfThePlan) {
    const struct {
        const char *what;
        PartExpectation expected;
        int status;
        const char *contentRange;
        qint64 contentLength; // -1: none
        qint64 bodyBytes;     // what an accepted answer promises; -2: refused
    } cases[] = {
        {"middle part", part(2, 3, 2500000), 206, "bytes 1000000-1999999/2500000", -1, MB},
        {"last part ends with the file", part(3, 3, 2500000), 206, "bytes 2000000-2499999/2500000",
         500000, 500000},
        {"size unknown to the server", part(2, 3, 2500000), 206, "bytes 1000000-1999999/*", -1, MB},
        {"resumed plan, size in its bounds", part(2, 3, -1), 206, "bytes 1000000-1999999/2000001",
         -1, MB},
        {"plan without a size grows", part(1, 1, -1), 206, "bytes 0-999999/25000000", -1, MB},
        {"starts elsewhere", part(2, 3, 2500000), 206, "bytes 0-999999/2500000", -1, -2},
        {"file larger than the plan", part(2, 3, 2500000), 206, "bytes 1000000-1999999/9000000", -1,
         -2},
        {"resumed plan, file too small", part(2, 3, -1), 206, "bytes 1000000-1999999/2000000", -1,
         -2},
        {"server caps the range", part(2, 3, 2500000), 206, "bytes 1000000-1399999/2500000", -1,
         -2},
        {"more than asked", part(2, 3, 2500000), 206, "bytes 1000000-2499999/2500000", -1, -2},
        {"last part cut short", part(3, 3, 2500000), 206, "bytes 2000000-2399999/2500000", -1, -2},
        {"length disagrees with range", part(2, 3, 2500000), 206, "bytes 1000000-1999999/2500000",
         2000000, -2},
        {"last byte before first", part(2, 3, 2500000), 206, "bytes 1000000-999999/2500000", -1,
         -2},
        {"no range at all", part(2, 3, 2500000), 206, "", -1, -2},
        {"not a Content-Range", part(2, 3, 2500000), 206, "bytes=1000000-1999999/2500000", -1, -2},
        {"huge numbers", part(2, 3, 2500000), 206, "bytes 1000000-99999999999999999999/*", -1, -2},
        {"whole file to a range request", part(2, 3, 2500000), 200, "", 2500000, -2},
        {"whole file for a one-part plan", part(1, 1, 700000), 200, "", 700000, 700000},
        {"whole file of unknown size", part(1, 1, -1), 200, "", -1, -1},
        {"whole file of another size", part(1, 1, 700000), 200, "", 800000, -2},
    };
    for (const auto &c : cases) {
        HttpResponseHead head;
        head.status = c.status;
        head.statusLine = c.status == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 206 Partial Content";
        head.contentRange = c.contentRange;
        if (c.contentLength >= 0)
            head.contentLength = c.contentLength;
        if (c.bodyBytes == -2) {
            EXPECT_THROW(checkPartResponse(head, c.expected), PartMismatchError) << c.what;
            continue;
        }
        try {
            EXPECT_EQ(checkPartResponse(head, c.expected).bodyBytes, c.bodyBytes) << c.what;
        } catch (const PartMismatchError &e) {
            ADD_FAILURE() << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(PartResponseCheck, TheBodyLimitFollowsTheRequestedRange) {
    EXPECT_EQ(part(2, 3, 2500000).maxBodyBytes(), MB);
    EXPECT_EQ(part(1, 1, 700000).maxBodyBytes(), MB);
    // Without a size a server without ranges sends the whole resource, of any length.
    EXPECT_EQ(part(1, 1, -1).maxBodyBytes(), -1);
}
