// libFuzzer target for the HTTP dates (Last-Modified, Retry-After), read at three moments: a date
// it accepts is a real moment, and written again as an IMF-fixdate it parses to that moment (a
// leap second is the next minute's start in both). A two-digit year lies within 50 years of the
// moment it is read at. As a Retry-After, any text is no wait or one of up to a day from the
// moment, and every date is one.
#include "FuzzSupport.h"

#include "engine/http/HttpDate.h"
#include "engine/http/HttpLimits.h"
#include "engine/http/StatusFailure.h"

#include <chrono>

namespace {

using namespace std::chrono;

constexpr const char *DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Sun, 06 Nov 1994 08:49:37 GMT"; empty for a year of other than four digits.
QByteArray imfFixdate(sys_seconds moment) {
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    if (int(date.year()) < 0 || int(date.year()) > 9999)
        return {};
    return QByteArray(DayNames[weekday{day}.c_encoding()]) + ", " +
           QByteArray::number(unsigned(date.day())).rightJustified(2, '0') + ' ' +
           MonthNames[unsigned(date.month()) - 1] + ' ' +
           QByteArray::number(int(date.year())).rightJustified(4, '0') + ' ' +
           QByteArray::number(time.hours().count()).rightJustified(2, '0') + ':' +
           QByteArray::number(time.minutes().count()).rightJustified(2, '0') + ':' +
           QByteArray::number(time.seconds().count()).rightJustified(2, '0') + " GMT";
}

// The obsolete form with its two-digit year as an IMF-fixdate of the year within 50 years of
// `current` that ends in those digits; empty for any other form. Only the obsolete form has a
// "-" after the day.
QByteArray withFullYear(const QByteArray &text, int current) {
    const qsizetype comma = text.indexOf(", ");
    if (comma < 0 || text.indexOf('-', comma) != comma + 4)
        return {};
    const int digits = text.mid(comma + 9, 2).toInt();
    int fullYear = current - 49;
    while (fullYear % 100 != digits)
        ++fullYear;
    return "Sun, " + text.mid(comma + 2, 2) + ' ' + text.mid(comma + 5, 3) + ' ' +
           QByteArray::number(fullYear) + text.mid(comma + 11);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray text = inputBytes(data, size);
    static const system_clock::time_point moments[] = {
        sys_days{1970y / January / 1}, sys_days{2025y / June / 15} + 13h,
        sys_days{2149y / December / 31} + 23h + 59min};
    for (const system_clock::time_point now : moments) {
        const auto parsed = parseHttpDate(text, now);
        // As a Retry-After the date is a wait from now, within a day, whatever its year.
        const auto wait = parseRetryAfterSeconds(text, now);
        FUZZ_REQUIRE(!wait || (*wait >= 0 && *wait <= HttpLimits::kMaxRetryAfterSeconds));
        if (!parsed)
            continue;
        FUZZ_REQUIRE(wait.has_value());
        const QByteArray again = imfFixdate(*parsed);
        FUZZ_REQUIRE(!again.isEmpty() || int(year_month_day{floor<days>(*parsed)}.year()) > 9999);
        if (!again.isEmpty())
            FUZZ_REQUIRE(parseHttpDate(again, now) == parsed);
        const QByteArray full = withFullYear(text, int(year_month_day{floor<days>(now)}.year()));
        if (!full.isEmpty())
            FUZZ_REQUIRE(parseHttpDate(full, now) == parsed);
    }
    return 0;
}
