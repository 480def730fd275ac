#pragma once

#include "engine/http/HttpRequestError.h"

#include <QByteArray>
#include <chrono>
#include <optional>

// The error for an answer the client does not accept (outside 2xx, or with a Location): the
// status line is its message. Statuses that speak of the way to the server (a gateway or proxy
// in trouble, an overloaded server) count as Path, every other one as Status. `now` is the time
// a Retry-After given as a date is counted from.
HttpRequestError
statusFailure(int status, const QByteArray &statusLine, const QByteArray &retryAfter, bool viaProxy,
              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A Retry-After in seconds from `now`, capped at one day: either whole seconds (decimal digits
// only) or an HTTP date (a date already past gives 0); nullopt for anything else.
std::optional<int> parseRetryAfterSeconds(
    const QByteArray &value,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
