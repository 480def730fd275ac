// libFuzzer target for the response path: arbitrary server bytes, cut into arbitrary reads,
// must end in a parsed response or an HttpRequestError, never in a crash or unbounded memory.
// A control block in front of the bytes says how they are read: in which cuts, through a proxy
// or not, and whether as the answer to a part request, whose head then goes through the part
// check (Content-Range, the recorded identity with its validators and those accepted besides
// them) and whose body is held to the limit that check decides under every framing. An answer
// outside 2xx goes where the client sends it: its status failure (Retry-After, in seconds or as
// a date, from a fixed moment) and, for a 416, the size its "bytes */N" names. A fault once a
// head is read is one of the body, never one of the path.
#include "common/AppError.h"
#include "engine/http/ByteStream.h"
#include "engine/http/ContentRange.h"
#include "engine/http/HttpLimits.h"
#include "engine/http/ResponseReader.h"
#include "engine/http/StatusFailure.h"
#include "engine/plan/PartResponseCheck.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The moment a Retry-After date is counted from: fixed, so that a finding replays.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + std::chrono::hours{10};

// How the input is read; taken from its first kControlBytes bytes.
struct Control {
    static constexpr std::size_t kControlBytes = 10;

    std::uint8_t cuts[4] = {0, 0, 0, 0}; // read sizes in units of 97 bytes; 0: all that is left
    bool partRequest = false;            // flags bit 0
    bool sizeKnown = false;              // bit 1: the plan was made for a size
    bool etagKnown = false;              // bit 2: the job recorded the size (when known), an ETag
    bool lastModifiedKnown = false;      // bit 3: and a Last-Modified
    bool othersAccepted = false;         // bit 4: a cluster's other values are accepted
    bool openEnded = false;              // bit 5: a plan that grows part by part
    bool viaProxy = false;               // bit 6
    qint64 partBytes = 0;                // 1 to 2^24
    int partNumber = 1;                  // 1 to 256
    int partCount = 1;                   // 1 to 256

    static Control from(const std::uint8_t *data, std::size_t size) {
        Control c;
        if (size < kControlBytes)
            return c;
        std::memcpy(c.cuts, data, sizeof c.cuts);
        const std::uint8_t flags = data[4];
        c.partRequest = (flags & 1) != 0;
        c.sizeKnown = (flags & 2) != 0;
        c.etagKnown = (flags & 4) != 0;
        c.lastModifiedKnown = (flags & 8) != 0;
        c.othersAccepted = (flags & 16) != 0;
        c.openEnded = (flags & 32) != 0;
        c.viaProxy = (flags & 64) != 0;
        c.partBytes = (qint64(data[5]) << 16 | qint64(data[6]) << 8 | data[7]) + 1;
        c.partNumber = data[8] + 1;
        c.partCount = data[9] + 1;
        return c;
    }
    PartExpectation expected() const {
        PartExpectation e;
        e.partCount = partCount;
        e.partNumber = std::min(partNumber, partCount);
        e.partBytes = partBytes;
        e.size = sizeKnown ? partBytes * partCount - 1 : -1;
        e.requested = {partBytes * (e.partNumber - 1), partBytes * e.partNumber - 1};
        e.openEnded = openEnded && !sizeKnown;
        // The values the seeds and the dictionary carry, so that mutations meet them.
        if (etagKnown)
            e.identity = {e.size, "\"v1\"", {}};
        if (lastModifiedKnown)
            e.identity.lastModified = "Tue, 04 Mar 2025 10:15:00 GMT";
        if (othersAccepted)
            e.accepted = {{"\"v2\"", "W/\"v3\""}, {"Wednesday, 05-Mar-25 10:15:00 GMT"}};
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

// Holds what the head of a 2xx part answer says to the part check's verdict.
std::optional<qint64> checkedLimit(const HttpResponseHead &head, const PartExpectation &expected) {
    const PartAnswer answer = checkPartResponse(head, expected);
    const std::optional<qint64> limit = answer.bodyLimit();
    const qint64 rangeBytes = expected.requested.last - expected.requested.first + 1;
    // An accepted 206 never promises more than the requested range, a whole resource of a
    // known size exactly that size, and with a known size no answer more than the larger of
    // the two.
    if (head.status == 206 && (!limit || *limit > rangeBytes))
        __builtin_trap();
    if (answer.wholeResource && expected.knownSize() >= 0 && limit != expected.knownSize())
        __builtin_trap();
    const qint64 known = expected.knownSize();
    if (known >= 0 && (!limit || *limit > std::max(rangeBytes, known)))
        __builtin_trap();
    // An accepted answer fits the recorded resource: its own identity is no change of it.
    if (expected.identity.mismatchIn(answer.identity, expected.accepted))
        __builtin_trap();
    return limit;
}

// What the client makes of an answer outside 2xx: its failure, and what a 416 names.
void checkFailure(const ResponseReader::Head &head, const Control &control) {
    const HttpRequestError failure = statusFailure(head.head.status, head.head.statusLine,
                                                   head.retryAfter, control.viaProxy, kNow);
    const auto retryAfter = failure.retryAfterSeconds();
    if (retryAfter && (*retryAfter < 0 || *retryAfter > HttpLimits::kMaxRetryAfterSeconds))
        __builtin_trap();
    if (retryAfter && head.head.status != 503 && head.head.status != 429)
        __builtin_trap();
    if (head.head.status == 416) {
        const auto named = parseUnsatisfiedRange(head.head.contentRange);
        if (named && *named < 0)
            __builtin_trap();
    }
}

// Reads one response the way the client does; false when the connection would be dropped.
// `inBody` is set once its head is read.
bool readResponse(ResponseReader &reader, FuzzStream &stream, const Control &control,
                  bool &inBody) {
    if (reader.readHead(stream) != ResponseReader::HeadResult::Complete)
        return false;
    inBody = true;
    const ResponseReader::Head &head = reader.head();
    if (head.head.contentLength.value_or(0) < 0)
        __builtin_trap();
    // A validator is kept short and on one line, or not at all.
    for (const QByteArray *validator : {&head.head.etag, &head.head.lastModified}) {
        if (validator->size() > HttpLimits::kMaxValidatorBytes)
            __builtin_trap();
        for (const char c : *validator)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                __builtin_trap();
    }

    const bool success = head.head.status / 100 == 2 && !head.hasLocation;
    if (!success)
        checkFailure(head, control);
    // The part's limit is decided at the head, as the client does it; an error answer's body is
    // dropped up to its own limit.
    std::optional<qint64> limit;
    if (success && control.partRequest) {
        try {
            limit = checkedLimit(head.head, control.expected());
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
        return success || delivered <= HttpLimits::kMaxDiscardedBody;
    });
    if (static_cast<std::size_t>(delivered) > stream.total())
        __builtin_trap();
    if (complete && hasBody && head.head.contentLength && !head.head.chunked &&
        delivered != *head.head.contentLength)
        __builtin_trap();
    return complete && reader.connectionReusable();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Control control = Control::from(data, size);
    const std::size_t skip = size < Control::kControlBytes ? 0 : Control::kControlBytes;
    FuzzStream stream(data + skip, size - skip, control);
    ResponseReader reader;
    bool inBody = false;
    try {
        // Several responses may follow one another on a kept connection.
        for (int response = 0; response < 8; ++response) {
            reader.reset();
            inBody = false;
            if (!readResponse(reader, stream, control, inBody))
                break;
        }
    } catch (const HttpRequestError &e) {
        // A clear failure is the expected outcome for most inputs; once a head was read, the
        // path had worked and only the body can have failed.
        if (inBody && e.kind() != HttpRequestError::Kind::Transfer &&
            e.kind() != HttpRequestError::Kind::BodyOverrun) {
            std::fprintf(stderr, "body fault of kind %d: %s\n", int(e.kind()),
                         qPrintable(e.message()));
            __builtin_trap();
        }
    }
    return 0;
}
