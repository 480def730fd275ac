#include "engine/http/StatusFailure.h"

#include "engine/http/HttpDate.h"
#include "engine/http/HttpLimits.h"

#include <QString>
#include <algorithm>

HttpRequestError statusFailure(int status, const QByteArray &statusLine,
                               const QByteArray &retryAfter, bool viaProxy,
                               std::chrono::system_clock::time_point now) {
    using Kind = HttpRequestError::Kind;
    const bool busy = status == 503 || status == 429;
    const bool pathTrouble = busy || status == 502 || status == 504 || (status == 407 && viaProxy);
    return HttpRequestError(QString::fromLatin1(statusLine),
                            pathTrouble ? Kind::Path : Kind::Status, status,
                            busy ? parseRetryAfterSeconds(retryAfter, now) : std::nullopt);
}

std::optional<int> parseRetryAfterSeconds(const QByteArray &value,
                                          std::chrono::system_clock::time_point now) {
    if (value.isEmpty())
        return std::nullopt;
    if (value.front() < '0' || value.front() > '9') {
        const auto date = parseHttpDate(value, now);
        if (!date)
            return std::nullopt;
        // Rounded up, so that a server is never asked again before the time it named: whole
        // seconds less the moment's whole seconds. Counted in seconds, since a date of a year
        // such as 9999 lies beyond the clock's nanoseconds.
        const auto wait = (*date - std::chrono::floor<std::chrono::seconds>(now)).count();
        return int(std::clamp<std::int64_t>(wait, 0, HttpLimits::kMaxRetryAfterSeconds));
    }
    int seconds = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Saturate instead of overflowing: a huge number still means "much later".
        seconds = std::min(seconds * 10 + (c - '0'), HttpLimits::kMaxRetryAfterSeconds);
    }
    return seconds;
}
