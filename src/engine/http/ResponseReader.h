#pragma once

#include "engine/http/ByteStream.h"
#include "engine/http/HttpResponseHead.h"

#include <QByteArray>
#include <QList>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>

class ResponseParser;

// Reads one response after another from a stream: the head, then the body piece by piece,
// straight out of one fixed buffer (no copy of the body, no allocation per block).
// Malformed input fails with a German AppError; nothing grows beyond the header limit.
class ResponseReader {
public:
    struct Head {
        HttpResponseHead head;
        bool hasLocation = false;
        QList<QByteArray> setCookies;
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
    [[noreturn]] void throwParseError() const;

    std::unique_ptr<ResponseParser> m_parser;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_begin = 0; // first byte not yet consumed by the parser
    qsizetype m_end = 0;   // end of the bytes read
    bool m_eof = false;
    boost::system::error_code m_lastError;
};
