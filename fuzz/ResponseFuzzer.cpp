// libFuzzer target for the response path: arbitrary server bytes, cut into arbitrary reads,
// must end in a parsed response or an HttpRequestError, never in a crash or unbounded memory.
// A control block in front of the bytes says how they are read: in which cuts, and whether as
// the answer to a part request, whose head then goes through the part check (Content-Range,
// the recorded identity) and whose body is held to the limit that check decides under every
// framing.
#include "common/AppError.h"
#include "engine/http/ByteStream.h"
#include "engine/http/HttpLimits.h"
#include "engine/http/ResponseReader.h"
#include "engine/http/StatusFailure.h"
#include "engine/plan/PartResponseCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// How the input is read; taken from its first kControlBytes bytes.
struct Control {
    static constexpr std::size_t kControlBytes = 10;

    std::uint8_t cuts[4] = {0, 0, 0, 0}; // read sizes in units of 97 bytes; 0: all that is left
    bool partRequest = false;
    qint64 partBytes = 0; // 1 to 2^24
    int partNumber = 1;   // 1 to 256
    int partCount = 1;    // 1 to 256

    static Control from(const std::uint8_t *data, std::size_t size) {
        Control c;
        if (size < kControlBytes)
            return c;
        std::memcpy(c.cuts, data, sizeof c.cuts);
        c.partRequest = (data[4] & 1) != 0;
        c.sizeKnown = (data[4] & 2) != 0;
        c.identityKnown = (data[4] & 4) != 0;
        c.partBytes = (qint64(data[5]) << 16 | qint64(data[6]) << 8 | data[7]) + 1;
        c.partNumber = data[8] + 1;
        c.partCount = data[9] + 1;
        return c;
    }
    bool sizeKnown = false;
    bool identityKnown = false; // the job recorded the size (when known) and an ETag
    PartExpectation expected() const {
        PartExpectation e;
        e.partCount = partCount;
        e.partNumber = std::min(partNumber, partCount);
        e.partBytes = partBytes;
        e.size = sizeKnown ? partBytes * partCount - 1 : -1;
        e.requested = {partBytes * (e.partNumber - 1), partBytes * e.partNumber - 1};
        if (identityKnown)
            e.identity = {e.size, "\"v1\"", {}};
        return e;
    }
};

// Hands out the input in reads of the control block's sizes.
class FuzzStream : public ByteStream {
public:
    FuzzStream(const std::uint8_t *data, std::size_t size, const Control &control)
        : m_data(data), m_size(size), m_control(control) {}
    qsizetype readSome(char *buffer, qsizetype capacity) override {
        if (m_at >= m_size)
            return 0;
        const std::size_t cut = m_control.cuts[m_reads++ % sizeof m_control.cuts];
        const std::size_t want = cut == 0 ? m_size - m_at : cut * 97;
        const std::size_t n = std::min({want, m_size - m_at, static_cast<std::size_t>(capacity)});
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return static_cast<qsizetype>(n);
    }
    std::size_t total() const { return m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    const Control &m_control;
    std::size_t m_at = 0;
    std::size_t m_reads = 0;
};

// Reads one response the way the client does; false when the connection would be dropped.
bool readResponse(ResponseReader &reader, FuzzStream &stream, const Control &control) {
    if (reader.readHead(stream) != ResponseReader::HeadResult::Complete)
        return false;
    const ResponseReader::Head &head = reader.head();
    if (head.head.contentLength.value_or(0) < 0)
        __builtin_trap();
    const auto retryAfter = parseRetryAfterSeconds(head.retryAfter);
    if (retryAfter && (*retryAfter < 0 || *retryAfter > HttpLimits::kMaxRetryAfterSeconds))
        __builtin_trap();

    const bool success = head.head.status / 100 == 2 && !head.hasLocation;
    // The part's limit is decided at the head, as the client does it.
    std::optional<qint64> limit;
    if (success && control.partRequest) {
        const PartExpectation expected = control.expected();
        try {
            const PartAnswer answer = checkPartResponse(head.head, expected);
            limit = answer.bodyLimit();
            const qint64 rangeBytes = expected.requested.last - expected.requested.first + 1;
            // An accepted 206 never promises more than the requested range, a whole resource
            // of a known size exactly that size, and with a known size no answer more than the
            // larger of the two.
            if (head.head.status == 206 && (!limit || *limit > rangeBytes))
                __builtin_trap();
            if (answer.wholeResource && expected.knownSize() >= 0 && limit != expected.knownSize())
                __builtin_trap();
            const qint64 known = expected.knownSize();
            if (known >= 0 && (!limit || *limit > std::max(rangeBytes, known)))
                __builtin_trap();
        } catch (const PartMismatchError &) {
            return false;
        }
        reader.limitBody(limit); // throws BodyOverrun for a larger Content-Length
    }
    const bool hasBody = !reader.isDone();

    qint64 delivered = 0;
    const bool complete = reader.readBody(stream, [&](const char *, qsizetype n) {
        if (n <= 0 || n > HttpLimits::kReadBlockBytes)
            __builtin_trap();
        delivered += n;
        if (limit && delivered > *limit)
            __builtin_trap(); // the sink would have got a byte beyond the limit
        return true;
    });
    if (static_cast<std::size_t>(delivered) > stream.total())
        __builtin_trap();
    if (complete && hasBody && head.head.contentLength && !head.head.chunked &&
        delivered != *head.head.contentLength)
        __builtin_trap();
    return reader.connectionReusable();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Control control = Control::from(data, size);
    const std::size_t skip = size < Control::kControlBytes ? 0 : Control::kControlBytes;
    FuzzStream stream(data + skip, size - skip, control);
    ResponseReader reader;
    try {
        // Several responses may follow one another on a kept connection.
        for (int response = 0; response < 8; ++response) {
            reader.reset();
            if (!readResponse(reader, stream, control))
                break;
        }
    } catch (const HttpRequestError &) {
        // A clear failure is the expected outcome for most inputs.
    }
    return 0;
}
