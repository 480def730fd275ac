#include "engine/progress/NumberMask.h"
#include "EnglishSeparators.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iomanip>
#include <random>

// A 0 in the mask forces a digit, a # shows one only where the number has it: the value 0 gives
// "0,0" under ##0.0, ",0" under ###.0 and no text at all under #,###,###. The mask sets the least
// number of integer digits, not the most, and without a comma nothing is grouped, so 6000 under
// ##0 stays 6000.
TEST(NumberMask, FormatsTheMasksOfTheProgressText) {
    const struct {
        double value;
        const char *mask;
        const char *german;
        const char *english;
    } cases[] = {
        {0, "#,###,##0.000", "0,000", "0.000"},
        {1.234567, "#,###,##0.000", "1,235", "1.235"},
        {2147.483647, "#,###,##0.000", "2.147,484", "2,147.484"},
        {1.2345, "#,###,##0.000", "1,235", "1.235"}, // decimally a half, binary just below
        {9223372.036854775, "#,###,##0.000", "9.223.372,037", "9,223,372.037"},
        {0, "#,###,##0.0", "0,0", "0.0"},
        {450, "#,###,##0.0", "450,0", "450.0"},
        {1234.56, "#,###,##0.0", "1.234,6", "1,234.6"},
        {999.95, "#,###,##0.0", "1.000,0", "1,000.0"}, // the carry reaches a new group
        {0, "#,###,###.0", ",0", ".0"},
        {0.5, "#,###,###.0", ",5", ".5"},
        {1000, "#,###,###.0", "1.000,0", "1,000.0"},
        {0, "#,###,##0", "0", "0"},
        {1000, "#,###,##0", "1.000", "1,000"},
        {0, "#,###,###", "", ""},
        {800, "#,###,###", "800", "800"},
        {12345, "#,###,###", "12.345", "12,345"},
        {1234567890, "#,###,###", "1.234.567.890", "1,234,567,890"}, // never cut
        {0, "#,##0.00", "0,00", "0.00"},
        {97.65625, "#,##0.00", "97,66", "97.66"},
        {1953.125, "#,##0.00", "1.953,13", "1,953.13"},
        {0.2734375, "#,##0.00", "0,27", "0.27"},
        {-0.001, "#,##0.00", "0,00", "0.00"}, // rounds to zero: no sign
        {-1953.125, "#,##0.00", "-1.953,13", "-1,953.13"},
        {0, "##0", "0", "0"},
        {8, "##0", "8", "8"},
        {6000, "##0", "6000", "6000"},
        {0, "00", "00", "00"},
        {5, "00", "05", "05"},
        {59, "00", "59", "59"},
    };
    for (const auto &c : cases) {
        const QString mask = QString::fromLatin1(c.mask);
        EXPECT_EQ(formatMask(c.value, mask, germanSeparators()), QString::fromUtf8(c.german))
            << c.value << " " << c.mask;
        EXPECT_EQ(formatMask(c.value, mask, English), QString::fromUtf8(c.english))
            << c.value << " " << c.mask;
    }
}

TEST(NumberMask, EmptyThousandsSeparatorMeansNoGrouping) {
    const NumberSeparators plain{QString(), QStringLiteral(",")};
    // The mask still has its commas, but they only say where groups go; with nothing to put there,
    // 2147.483647 becomes 2147,484.
    EXPECT_EQ(formatMask(2147.483647, QStringLiteral("#,###,##0.000"), plain),
              QStringLiteral("2147,484"));
}

namespace {

// formatMask's rounding of `value` to `decimals` decimals as a count of the last place.
std::uint64_t maskedCount(double value, int decimals) {
    QString mask = QStringLiteral("0");
    if (decimals > 0)
        mask += QLatin1Char('.') + QString(decimals, u'0');
    const QString text = formatMask(value, mask, {QString(), QString()});
    return text.toULongLong();
}

} // namespace

TEST(NumberMask, RoundedCountAgreesWithTheMaskNextToEveryHalf) {
    // Decimal halves such as 1.005 lie between two doubles: the nearer one may lie below the half
    // while its shortest form is the half itself, which rounds up.
    for (int decimals = 0; decimals <= 2; ++decimals) {
        const double halves = decimals == 0 ? 10 : decimals == 1 ? 100 : 1000;
        for (const double magnitude : {1.0, 1e3, 1e6, 4e9}) {
            for (int i = 0; i < 2000; ++i) {
                const double nearest = (std::floor(magnitude * halves) + 10 * i + 5) / halves;
                for (const double value :
                     {std::nextafter(nearest, 0.0), nearest, std::nextafter(nearest, INFINITY)}) {
                    if (value >= 4294967296.0)
                        continue;
                    ASSERT_EQ(maskRounded(value, decimals), maskedCount(value, decimals))
                        << std::setprecision(17) << value << " with " << decimals;
                }
            }
        }
    }
}

TEST(NumberMask, RoundedCountAgreesWithTheMaskForAnyDouble) {
    std::mt19937_64 random(1953125);
    for (int i = 0; i < 100000; ++i) {
        // Any bit pattern below 2^32: every exponent as likely, subnormals and zero included.
        const double value = std::bit_cast<double>(random() % 0x41F0000000000000u);
        const int decimals = int(random() % 3);
        ASSERT_EQ(maskRounded(value, decimals), maskedCount(value, decimals))
            << std::setprecision(17) << value << " with " << decimals;
    }
}

TEST(NumberMask, RoundedCountLeavesNegativeHugeAndNonFiniteValuesToTheMask) {
    for (const double value : {-0.001, -1.0, 4294967296.0, 1e300, double(INFINITY), std::nan("")})
        EXPECT_EQ(maskRounded(value, 2), std::nullopt) << value;
}
