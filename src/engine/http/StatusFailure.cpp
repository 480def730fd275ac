#include "engine/http/StatusFailure.h"

#include "engine/http/HttpLimits.h"

#include <QString>
#include <algorithm>

HttpRequestError statusFailure(int status, const QByteArray &statusLine,
                               const QByteArray &retryAfter, bool viaProxy) {
    using Kind = HttpRequestError::Kind;
    const bool busy = status == 503 || status == 429;
    const bool pathTrouble = busy || status == 502 || status == 504 || (status == 407 && viaProxy);
    return HttpRequestError(QString::fromLatin1(statusLine),
                            pathTrouble ? Kind::Path : Kind::Status, status,
                            busy ? parseRetryAfterSeconds(retryAfter) : std::nullopt);
}

std::optional<int> parseRetryAfterSeconds(const QByteArray &value) {
    if (value.isEmpty())
        return std::nullopt;
    int seconds = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Saturate instead of overflowing: a huge number still means "much later".
        seconds = std::min(seconds * 10 + (c - '0'), HttpLimits::kMaxRetryAfterSeconds);
    }
    return seconds;
}
