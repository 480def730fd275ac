// libFuzzer target for the response path: arbitrary server bytes, cut into arbitrary reads,
// must end in a parsed response or an AppError, never in a crash or unbounded memory.
#include "common/AppError.h"
#include "engine/http/ByteStream.h"
#include "engine/http/ResponseReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// Hands out the input in reads whose sizes come from the first bytes of the input.
class FuzzStream : public ByteStream {
public:
    FuzzStream(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {
        for (std::size_t i = 0; i < sizeof m_cuts && m_at < m_size; ++i)
            m_cuts[i] = m_data[m_at++];
    }
    qsizetype readSome(char *buffer, qsizetype capacity) override {
        if (m_at >= m_size)
            return 0;
        const std::size_t cut = m_cuts[m_reads++ % sizeof m_cuts];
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
    std::size_t m_at = 0;
    std::size_t m_reads = 0;
    std::uint8_t m_cuts[4] = {0, 0, 0, 0};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzStream stream(data, size);
    ResponseReader reader;
    std::size_t delivered = 0;
    try {
        // Several responses may follow one another on a kept connection.
        for (int response = 0; response < 8; ++response) {
            reader.reset();
            if (reader.readHead(stream) != ResponseReader::HeadResult::Complete)
                break;
            const qint64 announced = reader.head().head.contentLength.value_or(0);
            if (announced < 0)
                __builtin_trap();
            reader.readBody(stream, [&](const char *, qsizetype n) {
                if (n <= 0 || n > 32768)
                    __builtin_trap();
                delivered += static_cast<std::size_t>(n);
                return true;
            });
            if (delivered > stream.total())
                __builtin_trap();
            if (!reader.connectionReusable())
                break;
        }
    } catch (const AppError &) {
        // A clear failure is the expected outcome for most inputs.
    }
    return 0;
}
