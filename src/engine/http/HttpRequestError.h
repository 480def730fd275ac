#pragma once

#include "common/AppError.h"

#include <QByteArray>

#include <optional>

// Every failure of HttpClient::get() says why the request failed, so that the scheduler can tell
// a failing path (proxy, line, overloaded server) from a failing resource.
class HttpRequestError : public AppError {
public:
    enum class Kind {
        Path,        // the way to the server: connect refused/unreachable/time-out (all addresses),
                     // head time-out, connection reset or closed before a response, an answer
                     // 502, 503, 504 or 429, a 407 from the proxy (only when a proxy is set)
        Status,      // any other answer outside 2xx (404, 416, 500, 401, redirects...)
        Transfer,    // the body broke off after the head (reset mid-body, shorter than announced,
                     // stalled: fewer bytes than the body window asks for)
        BodyOverrun, // the body would pass the request's maxBodyBytes
        Aborted,     // abort() was called
    };

    HttpRequestError(QString message, Kind kind, int status = 0,
                     std::optional<int> retryAfterSeconds = std::nullopt, QString cause = {})
        : AppError(message), m_kind(kind), m_status(status), m_retryAfterSeconds(retryAfterSeconds),
          m_cause(std::move(cause)) {}

    Kind kind() const { return m_kind; }
    // The answer's status for Kind::Status and for the statuses counted as Path; 0 otherwise.
    int status() const { return m_status; }
    // A 503 or 429 with a Retry-After: the seconds from when the answer came, whether the server
    // gave seconds or a date (a date already past gives 0); at most one day.
    std::optional<int> retryAfterSeconds() const { return m_retryAfterSeconds; }

    // The failure in a few words, for a status line ("Verbindung abgelehnt"); the message when
    // it is short already.
    QString cause() const { return m_cause.isEmpty() ? message() : m_cause; }

    // An answer came whose head cannot be read (not HTTP, a bad status line or length, a head
    // without end): the server is reached, but its answers are of no use.
    bool unreadable() const { return m_unreadable; }
    HttpRequestError &markUnreadable() {
        m_unreadable = true;
        return *this;
    }
    // The Content-Range of an answer outside 2xx: a 416's "bytes */N" names the resource's size.
    const QByteArray &contentRange() const { return m_contentRange; }
    HttpRequestError &setContentRange(QByteArray value) {
        m_contentRange = std::move(value);
        return *this;
    }

private:
    Kind m_kind;
    int m_status;
    std::optional<int> m_retryAfterSeconds;
    QString m_cause;
    bool m_unreadable = false;
    QByteArray m_contentRange;
};
