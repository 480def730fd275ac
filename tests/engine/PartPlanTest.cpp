/*
 * Checks the arithmetic and the naming of a part plan: how many parts a size needs, which bytes a
 * part covers, and what the part folder, part files and project file are called. The first test
 * feeds the computed count back in as a part number, so count and range have to agree on the last
 * part. The second compares path strings derived from the output file.
 */
#include "engine/plan/PartPlan.h"
#include "common/AppError.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(PartPlan, CountsAndRangesCoverTheAnnouncedSize) {
    const struct {
        qint64 size;
        int partSizeMB;
        int count;
        const char *lastRange;
    } cases[] = {
        {12000000, 5, 3, "10000000-14999999"},
        {10000000, 5, 2, "5000000-9999999"},
        {1, 5, 1, "0-4999999"},
        {0, 5, 1, "0-4999999"}, // no size announced
        {23456789, 1, 24, "23000000-23999999"},
        {4700000000LL, 5, 940, "4695000000-4699999999"},
        {2147000000LL, 2147, 1, "0-2146999999"},
    };
    for (const auto &c : cases) {
        const int count = partCountFor(c.size, c.partSizeMB);
        EXPECT_EQ(count, c.count) << c.size;
        // Ranges are inclusive whole parts, not cut to the size: 12000000 bytes at 5 MB give part
        // 3 as 10000000-14999999.
        EXPECT_EQ(rangeText(byteRangeOf(count, c.partSizeMB)), QString::fromLatin1(c.lastRange))
            << c.size;
    }
    EXPECT_EQ(rangeText(byteRangeOf(3, 5)), QStringLiteral("10000000-14999999"));
    EXPECT_THROW(partCountFor(100, 0), AppError);
    // A count beyond the project file's 32-bit line is refused, naming size and part size.
    try {
        // 3000000000000000 / 1000000 makes 3000000000 parts, above the 32-bit maximum of
        // 2147483647.
        partCountFor(3000000000000000LL, 1);
        ADD_FAILURE() << "no error";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("3000000000000000 Bytes")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("1 MB")));
    }
}

TEST(PartPlan, NamesDerivedFromTheOutputFile) {
    const struct {
        const char *output;
        const char *folder;
    } cases[] = {
        {"/dl/disk.iso", "/dl/disk.tmp"},
        {"/dl/archive.tar.gz", "/dl/archive.tar.tmp"},
        {"/my.dl/readme", "/my.dl/readme.tmp"},
        {"/x/film", "/x/film.tmp"},
    };
    // Only a suffix of the file name is replaced: the dot in /my.dl does not count, so readme just
    // gains .tmp.
    for (const auto &c : cases)
        EXPECT_EQ(partFolderOf(QString::fromLatin1(c.output)), QString::fromLatin1(c.folder));
    EXPECT_EQ(partFileOf(QStringLiteral("/dl/disk.tmp"), QStringLiteral("7")),
              QStringLiteral("/dl/disk.tmp/7"));
    // Here the suffix is appended, so disk.iso keeps its .iso.
    EXPECT_EQ(projectFileOf(QStringLiteral("/x/film")), QStringLiteral("/x/film.pfg"));
    EXPECT_EQ(projectFileOf(QStringLiteral("/dl/disk.iso")), QStringLiteral("/dl/disk.iso.pfg"));
}
