#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

// An HTTP date in any of the three forms a recipient must accept: "Sun, 06 Nov 1994 08:49:37
// GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994" (always
// GMT). nullopt for anything else, an impossible date included. A two-digit year is taken as the
// latest year with those digits that is not more than 50 years after `now`.
std::optional<std::chrono::sys_seconds> parseHttpDate(const QByteArray &text,
                                                      std::chrono::system_clock::time_point now);
