#pragma once

#include "engine/http/ByteStream.h"
#include "engine/http/HttpResponseHead.h"

#include <QByteArray>
#include <QList>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>
#include <optional>

class ResponseParser;

// Reads one response after another from a stream: the head, then the body piece by piece,
// straight out of one fixed buffer (no copy of the body, no allocation per block).
// Malformed input fails with a German HttpRequestError (Path while the head is read, Transfer
// once the body runs); nothing grows beyond the header limit, and a body not beyond its limit.
class ResponseReader {
public:
    struct Head {
        HttpResponseHead head;
        bool hasLocation = false;
        QList<QByteArray> setCookies;
        QByteArray retryAfter;
    };
    enum class HeadResult {
        Complete,
        // The stream ended or was reset before the first byte of a response.
        NothingReceived,
    };
    // Gets each piece of the body (at most one read block); returns false to stop reading.
    using PieceHandler = std::function<bool(const char *data, qsizetype size)>;

    ResponseReader();
    ~ResponseReader();

    // Discards whatever is left of an earlier response; call before each request.
    void reset();
    // Reads and parses the head of the next response. Interim 1xx responses are skipped.
    HeadResult readHead(ByteStream &stream);
    const Head &head() const;
    // True when the message is complete (no body, or the body has been read).
    bool isDone() const;
    // The body may bring at most `maxBytes` (none: no limit). Fails with BodyOverrun at once
    // when the head announces more; later, readBody() fails before a piece would pass it.
    void limitBody(std::optional<qint64> maxBytes);
    // Reads the body until it is complete or `piece` returns false; returns false when
    // stopped. Fails when the stream ends before the body does.
    bool readBody(ByteStream &stream, const PieceHandler &piece);
    // True when the connection may carry the next request: the message is complete, the
    // server keeps the connection and sent nothing beyond the message.
    bool connectionReusable() const;

private:
    // Feeds the unparsed bytes of the buffer to the parser; returns true when it made
    // progress.
    bool parseBuffered();
    qsizetype fill(ByteStream &stream);
    // fill() while the body is read: a lost connection is then a broken transfer.
    qsizetype fillBody(ByteStream &stream);
    [[noreturn]] void throwParseError(HttpRequestError::Kind kind) const;
    [[noreturn]] void throwOverrun() const;

    std::unique_ptr<ResponseParser> m_parser;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_begin = 0; // first byte not yet consumed by the parser
    qsizetype m_end = 0;   // end of the bytes read
    bool m_eof = false;
    std::optional<qint64> m_bodyLimit;
    qint64 m_bodyReceived = 0;
    boost::system::error_code m_lastError;
};
