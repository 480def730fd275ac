#pragma once

#include <QtGlobal>
#include <chrono>

// The limits of the HTTP client in one place.
namespace HttpLimits {

// A host that does not accept the connection within this time counts as unreachable.
inline constexpr std::chrono::milliseconds kConnectTimeout{30000};
// A request fails when no byte arrives for this long (a silent server must not block a slot).
inline constexpr std::chrono::milliseconds kIdleTimeout{60000};
// Largest response header accepted; anything beyond is a broken or hostile server.
inline constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// One read from the socket, and so the largest block handed to the body sink.
inline constexpr qsizetype kReadBlockBytes = 32 * 1024;
// The body of an error response is read and dropped up to this size to keep the connection;
// beyond it the connection is closed instead.
inline constexpr qint64 kMaxDiscardedBody = 1024 * 1024;

} // namespace HttpLimits
