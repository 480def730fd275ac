/*
 * Runs one table of texts through strictToInt(): a row with a value must convert to it, and a row
 * with std::nullopt must throw an AppError that quotes the text unchanged.
 */
#include "common/StrictInt.h"
#include "common/AppError.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <optional>

// Decimal numbers must fit a signed int, while hexadecimal ones may fill all 32 bits and are read
// as two's complement: $FFFFFFFF gives -1, and $100000000 is one bit too long. Leading zeros do
// not count towards that width. Leading spaces are accepted, but a trailing space or a leading tab
// is not.
TEST(StrictToInt, AcceptsDecimalAndHexadecimalAndRejectsEverythingElse) {
    const struct {
        const char *text;
        std::optional<int> value;
    } cases[] = {
        {"7", 7},
        {" 7", 7},
        {"   -12", -12},
        {"+5", 5},
        {"$10", 16},
        {"$1F90", 8080},
        {"x1f90", 8080},
        {"X10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$0000000000000010", 16},
        {"$80000000", -2147483647 - 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"007", 7},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"7 ", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"1.0", std::nullopt},
        {"1,000", std::nullopt},
        {"\t7", std::nullopt},
        {"$G", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.value) {
            EXPECT_EQ(strictToInt(text), *c.value) << c.text;
            continue;
        }
        try {
            strictToInt(text);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const AppError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
        }
    }
}
