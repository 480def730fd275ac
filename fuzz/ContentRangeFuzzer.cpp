// libFuzzer target for the Content-Range value of a 206: a range it accepts is a byte range that
// holds together (first <= last, last below a complete length that is given), and written again
// in the plain form it parses to the same range.
#include "FuzzSupport.h"

#include "engine/http/ContentRange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto range = parseContentRange(inputBytes(data, size));
    if (!range)
        return 0;
    FUZZ_REQUIRE(range->first >= 0 && range->first <= range->last);
    FUZZ_REQUIRE(range->completeLength == -1 || range->last < range->completeLength);

    const QByteArray complete =
        range->completeLength < 0 ? QByteArray("*") : QByteArray::number(range->completeLength);
    const QByteArray plain = "bytes " + QByteArray::number(range->first) + '-' +
                             QByteArray::number(range->last) + '/' + complete;
    const auto again = parseContentRange(plain);
    FUZZ_REQUIRE(again && again->first == range->first && again->last == range->last &&
                 again->completeLength == range->completeLength);
    return 0;
}
