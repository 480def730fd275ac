/*
 * Pins how a long list is cut to its first entries plus a count of the others.
 */
#include "common/ShortenedList.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QStringList numbersUpTo(int count) {
    QStringList numbers;
    for (int n = 1; n <= count; ++n)
        numbers.append(QString::number(n));
    return numbers;
}

} // namespace

// Ten entries still fit whole and 11 is the first count to be cut; 500 entries leave 500 - 10 =
// 490 to count.
TEST(ShortenedList, ShowsAtMostTenAndCountsTheRest) {
    const struct {
        int count;
        QString text;
    } cases[] = {
        {0, QString()},
        {1, QStringLiteral("1")},
        {10, QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10")},
        {11, QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10 und 1 weitere")},
        {500, QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10 und 490 weitere")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortenedList(numbersUpTo(c.count)), c.text) << c.count;
    // With a limit of 2, three entries leave one.
    EXPECT_EQ(shortenedList({"a", "b", "c"}, -1, 2), QStringLiteral("a, b und 1 weitere"));
}
