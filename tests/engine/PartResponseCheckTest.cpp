#include "engine/PartResponseCheck.h"
#include "engine/http/HttpClient.h"

#include <gtest/gtest.h>

TEST(PartResponseCheck, AcceptsOnlyTheRequestedRangeOfAPlanThatCoversTheFile) {
    const qint64 partBytes = 1000000;
    const ByteRange second{1000000, 1999999};
    const struct {
        int status;
        const char *contentRange;
        int partCount;
        bool accepted;
    } cases[] = {
        {206, "bytes 1000000-1999999/2500000", 3, true},
        {206, "bytes 1000000-1499999/1500000", 2, true},
        {206, "bytes 1000000-1999999/*", 3, true},
        {206, "bytes 0-999999/2500000", 3, false},        // starts elsewhere
        {206, "bytes 1000000-1999999/9000000", 3, false}, // file larger than the plan
        {206, "", 3, false},                              // no range at all
        {206, "bytes=1000000-1999999/2500000", 3, false}, // not a Content-Range
        {200, "", 3, false},                              // whole file to a range request
        {200, "", 1, true},                               // ... which is right for one part
    };
    for (const auto &c : cases) {
        HttpResponseHead head;
        head.status = c.status;
        head.statusLine = c.status == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 206 Partial Content";
        head.contentRange = c.contentRange;
        if (c.accepted)
            EXPECT_NO_THROW(checkPartResponse(head, second, c.partCount, partBytes))
                << c.contentRange;
        else
            EXPECT_THROW(checkPartResponse(head, second, c.partCount, partBytes), PartMismatchError)
                << c.contentRange;
    }
}
