#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Separators a number is printed with. An empty thousands separator means no grouping.
struct NumberSeparators {
    QString thousands;
    QString decimal;
};

// "." groups thousands, "," marks the decimals: what a German desktop shows.
NumberSeparators germanSeparators();

// The separators of the user's regional settings.
NumberSeparators systemSeparators();

// Formats `value` with a digit mask such as "#,###,##0.000":
//  - "0" is a digit that is always printed, "#" one printed only where the number has a
//    significant digit; the integer part is never cut short.
//  - a "," in the integer part groups the integer digits by three; "." marks the decimals, as many
//    as digit signs follow it (trailing "#" decimals are dropped when zero). The decimal separator
//    is printed only together with a decimal.
//  - the number is rounded to the decimals of the mask, halves away from zero, on its shortest
//    decimal form (so 1953.125 gives 1953.13); a "-" is printed unless it rounds to zero.
// Other characters in the mask are ignored. NaN and infinities print as "NaN", "INF", "-INF".
QString formatMask(double value, const QString &mask, const NumberSeparators &seps);

// Prints a size in megabytes to one decimal, grouped: "2.040,0" with German separators.
std::function<QString(double megabytes)> megabytesText(NumberSeparators seps);

// What formatMask rounds a non-negative `value` to with `decimals` decimals (0 to 2), as a count
// of units in the last place (1953.125 with 2 decimals gives 195313), worked out without printing
// the shortest decimal form. Nullopt for a value that is negative, not finite or from 2^32 on:
// formatMask itself is the way for those.
std::optional<std::uint64_t> maskRounded(double value, int decimals);
