#pragma once

#include "engine/http/HttpResponseHead.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// What one GET asks for, besides what the client keeps across requests.
struct HttpRequest {
    QString url;
    QByteArray userAgent = QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)");
    QString range; // "first-last"; empty: no Range header
    // Called for a successful (2xx) answer only, before the body; may throw: the request then
    // fails with that very error and the connection is dropped.
    std::function<void(const HttpResponseHead &)> checkHead;
    // The body may bring at most this many bytes: more fails the request with BodyOverrun, and
    // the sink never sees a byte beyond it. None: no limit.
    std::optional<qint64> maxBodyBytes;
};
