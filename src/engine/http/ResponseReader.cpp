#include "engine/http/ResponseReader.h"

#include "engine/http/HttpLimits.h"

// GCC's optimiser reports a boost::optional inside Beast as maybe uninitialised when the
// sanitizers are on; a known false positive of Boost 1.74.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <exception>
#include <limits>

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;
using Kind = HttpRequestError::Kind;

namespace {

// 64 KiB for the longest header plus one 32 KiB read, 96 KiB in all.
constexpr qsizetype kBufferBytes = HttpLimits::kMaxHeaderBytes + HttpLimits::kReadBlockBytes;

QByteArray toBytes(string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A validator is compared with later answers and written into the job's file: one that is too
// long or not on one printable line is taken as not sent.
QByteArray validatorOf(string_view text) {
    if (text.size() > static_cast<std::size_t>(HttpLimits::kMaxValidatorBytes))
        return {};
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and wrongly count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return {};
    }
    return toBytes(text);
}

// Any error makes put() return early; `stopped` and `failure` tell the reason, so this code is
// never reported itself.
error_code stopCode() {
    return boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
}

} // namespace

// Beast's parser with our bookkeeping: it hands body pieces to the current handler straight
// from the buffer passed to put().
class ResponseParser : public http::basic_parser<false> {
public:
    ResponseParser() {
        header_limit(static_cast<std::uint32_t>(HttpLimits::kMaxHeaderBytes));
        // A download may be of any size (boost::none is mishandled by this Beast version).
        body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    // Filled by the callbacks while the header is parsed; readHead adds the length and the chunked
    // flag once it is complete.
    ResponseReader::Head result;
    // Borrowed from readBody and set only while that runs. A body piece arriving without a handler
    // stops the parser.
    const ResponseReader::PieceHandler *piece = nullptr;
    // The handler declined a piece. This is a wish to stop, not an error, so it is kept apart from
    // `failure`.
    bool stopped = false;
    std::exception_ptr failure;

private:
    void on_request_impl(http::verb, string_view, string_view, int, error_code &) override {}

    void on_response_impl(int code, string_view reason, int version, error_code &) override {
        // Beast gives the version as one number: 11 becomes "1" and "1", hence "HTTP/1.1".
        QByteArray line = "HTTP/" + QByteArray::number(version / 10) + '.' +
                          QByteArray::number(version % 10) + ' ' + QByteArray::number(code);
        if (!reason.empty())
            line += ' ' + toBytes(reason);
        result.head.status = code;
        result.head.statusLine = line;
    }

    void on_field_impl(http::field name, string_view, string_view value, error_code &) override {
        switch (name) {
        case http::field::location:
            result.hasLocation = true;
            break;
        case http::field::set_cookie:
            // Set-Cookie may occur several times and each one is kept; for the other fields stored
            // here a later one replaces the earlier.
            result.setCookies.append(toBytes(value));
            break;
        case http::field::content_range:
            result.head.contentRange = toBytes(value);
            break;
        case http::field::retry_after:
            result.retryAfter = toBytes(value);
            break;
        case http::field::etag:
            result.head.etag = validatorOf(value);
            break;
        case http::field::last_modified:
            result.head.lastModified = validatorOf(value);
            break;
        case http::field::content_encoding:
            // Only looked at, never stored: the same rule keeps it short and on one line.
            result.head.contentEncoding = validatorOf(value);
            break;
        default:
            break;
        }
    }

    void on_header_impl(error_code &) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t> &, error_code &) override {}
    std::size_t on_body_impl(string_view body, error_code &ec) override {
        return deliver(body, ec);
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code &) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code &ec) override {
        return deliver(body, ec);
    }
    void on_finish_impl(error_code &) override {}

    std::size_t deliver(string_view body, error_code &ec) {
        // Exceptions must not unwind through the parser: keep them and stop it.
        try {
            if (!piece || !(*piece)(body.data(), static_cast<qsizetype>(body.size()))) {
                stopped = true;
                ec = stopCode();
            }
        } catch (...) {
            failure = std::current_exception();
            ec = stopCode();
        }
        // The whole piece counts as consumed, even after a stop.
        return body.size();
    }
};

ResponseReader::ResponseReader() : m_buffer(new char[kBufferBytes]) {
    reset();
}

ResponseReader::~ResponseReader() = default;

void ResponseReader::reset() {
    // A Beast parser handles a single message, so each response needs a new one. The buffer is
    // kept, but bytes still in it are dropped.
    m_parser = std::make_unique<ResponseParser>();
    m_begin = m_end = 0;
    m_eof = false;
    m_lastError = {};
    m_bodyLimit.reset();
    m_bodyReceived = 0;
}

const ResponseReader::Head &ResponseReader::head() const {
    return m_parser->result;
}

bool ResponseReader::isDone() const {
    return m_parser->is_done();
}

bool ResponseReader::connectionReusable() const {
    // Leftover bytes would be taken for the start of the next answer, and after an end of stream
    // no next answer can come; either rules out reuse, even if the server agreed to keep the
    // connection.
    return m_parser->is_done() && m_parser->keep_alive() && !m_eof && m_begin == m_end;
}

qsizetype ResponseReader::fillBody(ByteStream &stream) {
    try {
        return fill(stream);
    } catch (const ConnectionLost &lost) {
        // The answer had begun: the transfer broke off, the path had worked.
        throw HttpRequestError(lost.message(), Kind::Transfer, 0, std::nullopt, lost.cause());
    }
}

qsizetype ResponseReader::fill(ByteStream &stream) {
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (m_begin > 0 && kBufferBytes - m_end < HttpLimits::kReadBlockBytes) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const qsizetype room = std::min(HttpLimits::kReadBlockBytes, kBufferBytes - m_end);
    if (room <= 0) {
        // After a valid head only a chunk's size line (with its extensions) or the trailer can
        // fill the buffer: the answer was of use, its body broke, as a bad chunk does.
        if (m_parser->is_header_done())
            throw HttpRequestError(
                QStringLiteral("Eine Chunk-Zeile oder der Trailer in der Antwort des Servers ist "
                               "länger als %1 KiB")
                    .arg(kBufferBytes / 1024),
                Kind::Transfer);
        throw HttpRequestError(QStringLiteral("Der Antwortkopf des Servers ist zu lang"),
                               Kind::Path)
            .markUnreadable();
    }
    const qsizetype n = stream.readSome(m_buffer.get() + m_end, room);
    if (n == 0)
        m_eof = true;
    m_end += n;
    return n;
}

// Gives the unparsed bytes to the parser once and returns whether it took any, or true after a
// stop. False means that more input is needed. The kind of error is fixed before put(), since that
// call may itself complete the header.
bool ResponseReader::parseBuffered() {
    // Malformed bytes in the body are a broken transfer; before, no valid answer came at all.
    const Kind kind = m_parser->is_header_done() ? Kind::Transfer : Kind::Path;
    error_code ec;
    // The parser is not set to eager, so put() returns after the header even if body bytes follow;
    // those wait in the buffer for readBody.
    const std::size_t used =
        m_parser->put(boost::asio::const_buffer(m_buffer.get() + m_begin,
                                                static_cast<std::size_t>(m_end - m_begin)),
                      ec);
    m_begin += static_cast<qsizetype>(used);
    // The handler's own exception goes first, because `ec` then holds only the stop code. The
    // exchange clears it so that it is not thrown twice.
    if (m_parser->failure)
        std::rethrow_exception(std::exchange(m_parser->failure, nullptr));
    if (m_parser->stopped)
        return true;
    if (ec && ec != http::error::need_more) {
        m_lastError = ec;
        throwParseError(kind);
    }
    return used > 0;
}

void ResponseReader::throwParseError(Kind kind) const {
    const auto ec = m_lastError;
    QString what;
    if (ec == http::error::header_limit)
        what = QStringLiteral("Der Antwortkopf des Servers ist länger als 64 KiB");
    else if (ec == http::error::bad_version || ec == http::error::bad_status ||
             ec == http::error::bad_reason)
        what = QStringLiteral("Ungültige Statuszeile in der Antwort des Servers");
    else if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension)
        what = QStringLiteral("Ungültiger Chunk in der Antwort des Servers");
    else if (ec == http::error::bad_content_length)
        what = QStringLiteral("Ungültige Content-Length in der Antwort des Servers");
    else if (ec == http::error::bad_transfer_encoding)
        what = QStringLiteral("Ungültiges Transfer-Encoding in der Antwort des Servers");
    else
        what = QStringLiteral("Ungültige Antwort des Servers");
    HttpRequestError error(what, kind);
    // Before its head was read, no answer of any use came at all, though one came.
    if (kind == Kind::Path)
        error.markUnreadable();
    throw error;
}

void ResponseReader::throwOverrun() const {
    throw HttpRequestError(
        QStringLiteral("Der Server sendet mehr als die angefragten %1 Bytes").arg(*m_bodyLimit),
        Kind::BodyOverrun);
}

ResponseReader::HeadResult ResponseReader::readHead(ByteStream &stream) {
    // Separates a connection that closed without a single byte, reported as NothingReceived, from
    // one that broke off inside the head, which throws. It stays true after an interim response,
    // so a close after a 100 is a failure.
    bool receivedAny = m_begin < m_end;
    for (;;) {
        if (m_begin < m_end)
            parseBuffered();
        if (m_parser->is_header_done()) {
            const int status = m_parser->result.head.status;
            // 101 is final, since no further HTTP answer follows it. For other 1xx answers the new
            // parser forgets their fields, while m_begin already points behind them at the real
            // response.
            if (status / 100 == 1 && status != 101 && m_parser->is_done()) {
                // An interim response; the real one follows on the same connection.
                m_parser = std::make_unique<ResponseParser>();
                continue;
            }
            break;
        }
        qsizetype n = 0;
        try {
            n = fill(stream);
        } catch (const ConnectionLost &) {
            if (!receivedAny)
                return HeadResult::NothingReceived;
            throw;
        }
        if (n == 0) {
            if (!receivedAny)
                return HeadResult::NothingReceived;
            throw HttpRequestError(
                QStringLiteral(
                    "Der Server hat die Verbindung vor dem Ende des Antwortkopfs geschlossen"),
                Kind::Path);
        }
        receivedAny = true;
    }

    const auto length = m_parser->content_length();
    // A larger value would turn negative in the cast to qint64 below.
    if (length && *length > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        m_lastError = http::error::bad_content_length;
        throwParseError(Kind::Path);
    }
    auto &head = m_parser->result.head;
    head.chunked = m_parser->chunked();
    if (length)
        head.contentLength = static_cast<qint64>(*length);
    return HeadResult::Complete;
}

// Needs a complete head. An announced length over the limit fails here, before body bytes are
// handed on; a chunked body or one that ends with the connection announces none and is checked
// piece by piece in readBody.
void ResponseReader::limitBody(std::optional<qint64> maxBytes) {
    m_bodyLimit = maxBytes;
    // A 204 or 304 may name a length without having a body at all.
    const auto announced = m_parser->content_length();
    if (m_bodyLimit && !m_parser->is_done() && announced &&
        *announced > static_cast<std::uint64_t>(*m_bodyLimit))
        throwOverrun();
}

bool ResponseReader::readBody(ByteStream &stream, const PieceHandler &piece) {
    // The limit is kept here, under every framing, so that no byte beyond it reaches `piece`.
    const PieceHandler limited = [&](const char *data, qsizetype size) {
        // With a limit of 100 and 90 received, a piece of 20 exceeds the remaining 10 and is
        // refused whole. The exception passes through deliver(), which stores it, and
        // parseBuffered(), which throws it again.
        if (m_bodyLimit && size > *m_bodyLimit - m_bodyReceived)
            throwOverrun();
        m_bodyReceived += size;
        return piece(data, size);
    };
    // `limited` lives only in this call, so the pointer must be cleared on every way out,
    // exceptions included; the guard below does that.
    m_parser->piece = &limited;
    struct Unset {
        ResponseParser &p;
        ~Unset() { p.piece = nullptr; }
    } unset{*m_parser};

    while (!m_parser->is_done()) {
        // Buffered bytes go first: they may already hold the rest of the body, and reading then
        // could wait for data that never comes.
        if (m_begin < m_end) {
            const bool progressed = parseBuffered();
            if (m_parser->stopped)
                return false;
            if (progressed)
                continue;
        }
        if (m_eof || fillBody(stream) == 0) {
            error_code ec;
            // A body without length or chunks ends when the connection closes, and here the parser
            // accepts that as complete. For the other framings an early end gives an error.
            m_parser->put_eof(ec);
            if (!ec)
                break;
            const auto length = m_parser->content_length();
            if (length && !m_parser->chunked()) {
                // With 1000 bytes announced and 400 outstanding, the message says 600 of 1000.
                const auto missing = m_parser->content_length_remaining().value_or(0);
                throw HttpRequestError(
                    QStringLiteral("Der Server hat die Verbindung nach %1 von %2 Bytes geschlossen")
                        .arg(*length - missing)
                        .arg(*length),
                    Kind::Transfer);
            }
            throw HttpRequestError(
                QStringLiteral(
                    "Der Server hat die Verbindung vor dem Ende der Antwort geschlossen"),
                Kind::Transfer);
        }
    }
    return true;
}
