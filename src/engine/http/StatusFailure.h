#pragma once

#include "engine/http/HttpRequestError.h"

#include <QByteArray>
#include <optional>

// The error for an answer the client does not accept (outside 2xx, or with a Location): the
// status line is its message. Statuses that speak of the way to the server (a gateway or proxy
// in trouble, an overloaded server) count as Path, every other one as Status.
HttpRequestError statusFailure(int status, const QByteArray &statusLine,
                               const QByteArray &retryAfter, bool viaProxy);

// A Retry-After value of whole seconds (decimal digits only), capped at one day; nullopt for
// anything else, an HTTP date included.
std::optional<int> parseRetryAfterSeconds(const QByteArray &value);
