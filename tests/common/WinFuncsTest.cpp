/*
 * Pins that AddBackslash() leaves an empty path empty, so it does not become the root directory.
 */
#include "common/WinFuncs.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(AddBackslash, AppendsOneDelimiterOnlyWhenMissing) {
    EXPECT_EQ(AddBackslash(QString()), QString());
    EXPECT_EQ(AddBackslash(QStringLiteral("/dl/disk.tmp")), QStringLiteral("/dl/disk.tmp/"));
    EXPECT_EQ(AddBackslash(QStringLiteral("/dl/disk.tmp/")), QStringLiteral("/dl/disk.tmp/"));
}
