#pragma once

#include "common/ValidatorLimit.h"

#include <QtGlobal>
#include <chrono>

// The limits of the HTTP client in one place.
namespace HttpLimits {

// Name lookup and connect (all addresses of the host together) must be done within this time.
inline constexpr std::chrono::milliseconds kConnectTimeout{30000};
// A response head must be complete this long after the request was sent: a total deadline, so
// a server that trickles its head byte by byte cannot hold a slot.
inline constexpr std::chrono::milliseconds kHeadTimeout{60000};
// A body fails when fewer than kBodyWindowMinBytes arrive in any window of this length.
inline constexpr std::chrono::milliseconds kBodyWindow{60000};
inline constexpr qint64 kBodyWindowMinBytes = 16 * 1024;
// Largest response header accepted; anything beyond is a broken or hostile server.
inline constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// One read from the socket, and so the largest block handed to the body sink and written to a
// part file at once. A fast line fills the socket faster than small reads empty it: every read
// and write is a system call, and at loopback speed their count is much of the CPU a gigabyte
// takes. A slow line hands over what has come, whatever the size.
inline constexpr qsizetype kReadBlockBytes = 256 * 1024;
// The body of an error response is read and dropped up to this size to keep the connection;
// beyond it the connection is closed instead.
inline constexpr qint64 kMaxDiscardedBody = 1024 * 1024;
// Cookies kept per host, and the largest cookie (name and value) kept at all.
inline constexpr int kMaxCookiesPerHost = 50;
inline constexpr qsizetype kMaxCookieBytes = 4096;
// Largest Retry-After taken from a server, in seconds (one day).
inline constexpr int kMaxRetryAfterSeconds = 86400;
// Longest ETag or Last-Modified kept (the job file holds to the same length).
inline constexpr qsizetype kMaxValidatorBytes = MaxValidatorBytes;

} // namespace HttpLimits
