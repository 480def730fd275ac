/*
 * Checks the whole German sentence that progressText builds from the bytes received, the bytes
 * announced and the elapsed milliseconds. The first test compares complete texts under both sets
 * of separators; the later ones look at the remaining time, at a count of seconds beyond 32 bits
 * and at a negative elapsed time. The tests share no state, and expected texts go through fromUtf8
 * or QStringLiteral because they contain umlauts.
 */
#include "engine/progress/ProgressText.h"
#include "EnglishSeparators.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// One call and its two expected texts. The wording is German in both; only the separators differ.
struct ProgressCase {
    qint64 received;
    qint64 announced;
    double elapsedMs;
    const char *german;
    const char *english;
};

// Uses EXPECT rather than ASSERT, so a wrong German text does not hide the English result. The
// failure is reported at a line in this helper, the same for every row, so the message prints the
// three inputs to tell the rows apart.
void expectTexts(const ProgressCase &c) {
    EXPECT_EQ(progressText(c.received, c.announced, c.elapsedMs, germanSeparators()),
              QString::fromUtf8(c.german))
        << "C=" << c.received << " T=" << c.announced << " E=" << c.elapsedMs;
    EXPECT_EQ(progressText(c.received, c.announced, c.elapsedMs, English),
              QString::fromUtf8(c.english))
        << "C=" << c.received << " T=" << c.announced << " E=" << c.elapsedMs;
}

} // namespace

// Amounts count in thousands but the rate in units of 1024. In the first row 1,234,567 bytes in 10
// s are 123,456.7 bytes per second, which divided by 1024 gives 120,56 KiB. The 3,765,433 bytes
// still to come would take 30.50003 s and show as 30, so the time is cut, not rounded to the
// nearest second.
TEST(ProgressText, AmountRateAndTimeForms) {
    const ProgressCase cases[] = {
        {1234567, 5000000, 10000,
         "1,235 MBytes von 5,000 MBytes übertragen. 120,56 KiB pro Sekunde. "
         "30 Sekunden verbleibend.",
         "1.235 MBytes von 5.000 MBytes übertragen. 120.56 KiB pro Sekunde. "
         "30 Sekunden verbleibend."},
        {500, 800, 250,
         "500 Bytes von 800 Bytes übertragen. 1,95 KiB pro Sekunde. 0 Sekunde verbleibend.",
         "500 Bytes von 800 Bytes übertragen. 1.95 KiB pro Sekunde. 0 Sekunde verbleibend."},
        {450000, 900000, 3000,
         "450,0 KBytes von 900,0 KBytes übertragen. 146,48 KiB pro Sekunde. "
         "3 Sekunden verbleibend.",
         "450.0 KBytes von 900.0 KBytes übertragen. 146.48 KiB pro Sekunde. "
         "3 Sekunden verbleibend."},
        {2000000, 50000000, 20000,
         "2,000 MBytes von 50,000 MBytes übertragen. 97,66 KiB pro Sekunde. 8:00 verbleibend.",
         "2.000 MBytes von 50.000 MBytes übertragen. 97.66 KiB pro Sekunde. 8:00 verbleibend."},
        // Announced size 0, a body without a length: what has come and the rate, no time. The
        // count alone picks bytes, kilobytes (from 1001) or megabytes (from 1,000,001).
        {700, 0, 2500, "700 Bytes übertragen. 0,27 KiB pro Sekunde.",
         "700 Bytes übertragen. 0.27 KiB pro Sekunde."},
        {0, 0, 1000, "0 Bytes übertragen. 0,00 KiB pro Sekunde.",
         "0 Bytes übertragen. 0.00 KiB pro Sekunde."},
        {1000, 0, 1000, "1.000 Bytes übertragen. 0,98 KiB pro Sekunde.",
         "1,000 Bytes übertragen. 0.98 KiB pro Sekunde."},
        {1001, 0, 1000, "1,0 KBytes übertragen. 0,98 KiB pro Sekunde.",
         "1.0 KBytes übertragen. 0.98 KiB pro Sekunde."},
        {1000000, 0, 1000, "1.000,0 KBytes übertragen. 976,56 KiB pro Sekunde.",
         "1,000.0 KBytes übertragen. 976.56 KiB pro Sekunde."},
        {1000001, 0, 1000, "1,000 MBytes übertragen. 976,56 KiB pro Sekunde.",
         "1.000 MBytes übertragen. 976.56 KiB pro Sekunde."},
        {3000000000, 0, 1000000, "3.000,000 MBytes übertragen. 2.929,69 KiB pro Sekunde.",
         "3,000.000 MBytes übertragen. 2,929.69 KiB pro Sekunde."},
        // At most 1,000,000 announced: bytes up to C = 1000, kilobytes after; more: megabytes.
        {1000, 1000000, 1000,
         "1.000 Bytes von 1.000.000 Bytes übertragen. 0,98 KiB pro Sekunde. 16:39 verbleibend.",
         "1,000 Bytes von 1,000,000 Bytes übertragen. 0.98 KiB pro Sekunde. 16:39 verbleibend."},
        {1001, 1000000, 1000,
         "1,0 KBytes von 1.000,0 KBytes übertragen. 0,98 KiB pro Sekunde. 16:38 verbleibend.",
         "1.0 KBytes von 1,000.0 KBytes übertragen. 0.98 KiB pro Sekunde. 16:38 verbleibend."},
        {1001, 1000001, 1000,
         "0,001 MBytes von 1,000 MBytes übertragen. 0,98 KiB pro Sekunde. 16:38 verbleibend.",
         "0.001 MBytes von 1.000 MBytes übertragen. 0.98 KiB pro Sekunde. 16:38 verbleibend."},
        // E = 0 counts as 1 ms: R = C * 1000.
        {1024, 2048, 0,
         "1,0 KBytes von 2,0 KBytes übertragen. 1.000,00 KiB pro Sekunde. "
         "0 Sekunde verbleibend.",
         "1.0 KBytes von 2.0 KBytes übertragen. 1,000.00 KiB pro Sekunde. "
         "0 Sekunde verbleibend."},
        // Sizes beyond 32 bits.
        {3000000000, 6000000000, 1000000,
         "3.000,000 MBytes von 6.000,000 MBytes übertragen. 2.929,69 KiB pro Sekunde. "
         "16:40 verbleibend.",
         "3,000.000 MBytes von 6,000.000 MBytes übertragen. 2,929.69 KiB pro Sekunde. "
         "16:40 verbleibend."},
        // Nothing received: no rate, no estimate, and no division by zero.
        {0, 5000000, 1000,
         "0,000 MBytes von 5,000 MBytes übertragen. 0,00 KiB pro Sekunde. --:-- verbleibend.",
         "0.000 MBytes von 5.000 MBytes übertragen. 0.00 KiB pro Sekunde. --:-- verbleibend."},
    };
    for (const auto &c : cases)
        expectTexts(c);
}

// The singular covers 0 and 1, plain seconds run up to and including 60, and from 61 on the form
// is minutes and two-digit seconds. There is no hour field: 3600 s is 60:00, and the minutes grow
// to four digits without a thousands separator.
TEST(ProgressText, TimeTextAtItsBoundaries) {
    // With 1000 bytes received after 1 s the rate is 1000 B/s, so T = 1000 + 1000 * S.
    const struct {
        qint64 seconds;
        const char *timeText;
    } cases[] = {
        {0, "0 Sekunde verbleibend."},  {1, "1 Sekunde verbleibend."},
        {2, "2 Sekunden verbleibend."}, {60, "60 Sekunden verbleibend."},
        {61, "1:01 verbleibend."},      {480, "8:00 verbleibend."},
        {3600, "60:00 verbleibend."},   {360000, "6000:00 verbleibend."},
    };
    for (const auto &c : cases) {
        // For 480 s this announces 481,000 bytes: 480,000 remain at 1000 bytes per second, which
        // gives 8:00. The division comes out even in each row, so no rounding blurs the boundary
        // under test.
        const QString text = progressText(1000, 1000 + 1000 * c.seconds, 1000, germanSeparators());
        // Only the end is compared, because the amounts before it change with the announced size.
        // The "Sekunde. " in front is the end of the rate sentence; without it "0 Sekunde
        // verbleibend." would also accept a text ending in "10 Sekunde verbleibend."
        EXPECT_TRUE(text.endsWith(QStringLiteral("Sekunde. ") + QString::fromUtf8(c.timeText)))
            << text.toStdString();
    }
}

TEST(ProgressText, SecondsBeyond32BitsKeepTheirLowBits) {
    // 2^32 + 5 seconds left: the low 32 bits are 5.
    const qint64 seconds = (qint64(1) << 32) + 5;
    // The announced size is 4,294,967,302,000 bytes and still fits qint64, so it is the count of
    // seconds that overflows 32 bits, not the input.
    const QString text = progressText(1000, 1000 + 1000 * seconds, 1000, germanSeparators());
    // The leading space rules out a longer number ending in 5. The full count would be shown in
    // the minutes form, as 71582788:21.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 5 Sekunden verbleibend."))) << text.toStdString();
}

// 500 bytes in -250 ms make -2000 bytes per second, shown as -1,95 KiB. The 300 bytes left then
// take -0.15 s, which shows as -1: the time is rounded down, not towards zero, and takes the
// singular.
TEST(ProgressText, NegativeElapsedTimeStillGivesAText) {
    // A wrapped tick counter: the numbers are meaningless, but a text comes out.
    EXPECT_EQ(progressText(500, 800, -250, germanSeparators()),
              QStringLiteral("500 Bytes von 800 Bytes übertragen. -1,95 KiB pro Sekunde. "
                             "-1 Sekunde verbleibend."));
}
