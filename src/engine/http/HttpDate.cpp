#include "engine/http/HttpDate.h"

#include <QRegularExpression>
#include <QString>

namespace {

using namespace std::chrono;

int monthOf(const QString &name) {
    static const QStringList names = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return int(names.indexOf(name)) + 1;
}

// The pieces of a date in the order the forms below capture them by name.
std::optional<sys_seconds> dateOf(int yearNumber, int monthNumber, int dayNumber, int hour,
                                  int minute, int second) {
    const year_month_day date{year{yearNumber}, month{unsigned(monthNumber)},
                              day{unsigned(dayNumber)}};
    // A leap second (60) is allowed by the grammar; it simply counts into the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

} // namespace

std::optional<sys_seconds> parseHttpDate(const QByteArray &text, system_clock::time_point now) {
    // The day's name is part of the form but is not checked against the date.
    static const QRegularExpression imfFixdate(
        QStringLiteral("^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (?<day>\\d{2}) (?<month>[A-Z][a-z]{2}) "
                       "(?<year>\\d{4}) (?<h>\\d{2}):(?<m>\\d{2}):(?<s>\\d{2}) GMT$"));
    static const QRegularExpression rfc850(QStringLiteral(
        "^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (?<day>\\d{2})-"
        "(?<month>[A-Z][a-z]{2})-(?<year2>\\d{2}) (?<h>\\d{2}):(?<m>\\d{2}):(?<s>\\d{2}) GMT$"));
    static const QRegularExpression asctime(QStringLiteral(
        "^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (?<month>[A-Z][a-z]{2}) (?<day>\\d{2}| \\d) "
        "(?<h>\\d{2}):(?<m>\\d{2}):(?<s>\\d{2}) (?<year>\\d{4})$"));

    // Only printable ASCII can be a date; anything else is not looked at further.
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E)
            return std::nullopt;
    }
    const QString value = QString::fromLatin1(text);
    for (const QRegularExpression *form : {&imfFixdate, &rfc850, &asctime}) {
        const QRegularExpressionMatch match = form->match(value);
        if (!match.hasMatch())
            continue;
        const int monthNumber = monthOf(match.captured(u"month"));
        if (monthNumber == 0)
            return std::nullopt;
        int yearNumber = match.captured(u"year").toInt();
        if (match.hasCaptured(u"year2")) {
            const int current = int(year_month_day{floor<days>(now)}.year());
            // Within the hundred years that end 50 years after now, whichever century that is.
            yearNumber = current / 100 * 100 + match.captured(u"year2").toInt();
            if (yearNumber > current + 50)
                yearNumber -= 100;
            else if (yearNumber <= current - 50)
                yearNumber += 100;
        }
        return dateOf(yearNumber, monthNumber, match.captured(u"day").trimmed().toInt(),
                      match.captured(u"h").toInt(), match.captured(u"m").toInt(),
                      match.captured(u"s").toInt());
    }
    return std::nullopt;
}
