#include "engine/disk/PartFolderCheck.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Part files "1".."n" of the given lengths; a negative length leaves that part out.
void writeParts(const TempDir &dir, const QList<int> &lengths) {
    for (int i = 0; i < lengths.size(); ++i) {
        if (lengths[i] >= 0)
            dir.write(QString::number(i + 1), QByteArray(lengths[i], 'x'));
    }
}

PartLengths plan(int count, qint64 lastBytes = -1, bool lastMayBeLonger = false,
                 int joinedParts = 0) {
    return {count, 1000, lastBytes, lastMayBeLonger, joinedParts};
}

} // namespace

TEST(PartFolderCheck, FindsMissingAndWronglySizedParts) {
    const struct {
        const char *what;
        QList<int> files;
        PartLengths lengths;
        qint64 count;
        QList<int> first;
    } cases[] = {
        {"all there", {1000, 1000, 10}, plan(3), 0, {}},
        {"short and long parts", {1000, 999, 1000, 1001, 10}, plan(5), 2, {1, 3}},
        {"a missing part", {1000, -1, 5}, plan(3), 1, {1}},
        {"last part too long", {1001}, plan(1), 1, {0}},
        {"a whole resource in one part", {2500}, plan(1, -1, true), 0, {}},
        {"last part of a known size", {1000, 400}, plan(2, 500), 1, {1}},
        {"an empty folder", {}, plan(2), 2, {0, 1}},
        // An interrupted join removed parts 1 and 2; a lingering part 2 counts for nothing.
        {"parts already joined", {-1, 3, 1000, -1, 10}, plan(5, -1, false, 2), 1, {3}},
        {"every part joined", {}, plan(3, -1, false, 3), 0, {}},
    };
    for (const auto &c : cases) {
        TempDir dir;
        writeParts(dir, c.files);
        const IncompleteParts found = findIncompleteParts(dir.path(), c.lengths);
        EXPECT_EQ(found.count, c.count) << c.what;
        EXPECT_EQ(found.first, c.first) << c.what;
    }
}

TEST(PartFolderCheck, AHugePlanCostsOnlyWhatIsOnDisk) {
    TempDir dir;
    writeParts(dir, {1000, 1000, -1, 1000});
    // A link in a part's place is no part, whatever it points to; names that are no part of the
    // plan do not count.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("1")), dir.file(QStringLiteral("3"))));
    dir.write(QStringLiteral("03"), QByteArray(1000, 'x'));
    dir.write(QStringLiteral("notes"), QByteArray(1000, 'x'));
    const IncompleteParts found = findIncompleteParts(dir.path(), plan(2147483647));
    EXPECT_EQ(found.count, 2147483647LL - 3);
    EXPECT_EQ(found.first, QList<int>({2, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// What a resume keeps and fetches again, and what it cuts back: only bytes beyond a part's range
// or beyond the resource's known end, never a part whose end nobody knows.
TEST(PartFolderCheck, AResumeKeepsWhatFitsCutsOnlyBeyondARangeAndFetchesTheRest) {
    const struct {
        const char *what;
        QList<int> files;
        PartLengths lengths;
        int firstIncomplete;
        std::vector<int> again;
        QList<int> lengthsAfter;
    } cases[] = {
        {"all there", {1000, 1000, 10}, plan(3), 3, {}, {1000, 1000, 10}},
        {"missing and short before the first incomplete",
         {1000, -1, 999, 1000, 5},
         plan(5),
         4,
         {1, 2},
         {1000, -1, 999, 1000, 5}},
        {"a long part is cut back to its range", {1500, 1000}, plan(2, 500), 2, {}, {1000, 500}},
        {"a last part of unknown end but bounded by its range",
         {1000, 1200},
         plan(2),
         2,
         {},
         {1000, 1000}},
        {"a whole resource of unknown size is never cut", {2500}, plan(1, -1, true), 1, {}, {2500}},
        {"parts after the first incomplete are not looked at",
         {1000, 7},
         plan(2, 500),
         1,
         {},
         {1000, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeParts(dir, c.files);
        const HeldParts held =
            checkPartsForResume(dir.path(), dir.file("out.bin"), c.lengths, c.firstIncomplete);
        EXPECT_EQ(held.firstIncomplete, c.firstIncomplete);
        EXPECT_EQ(held.again, c.again);
        for (int k = 0; k < c.lengthsAfter.size(); ++k)
            EXPECT_EQ(QFileInfo(dir.file(QString::number(k + 1))).size(),
                      c.lengthsAfter[k] < 0 ? 0 : c.lengthsAfter[k])
                << k + 1;
    }

    // Too many missing to list one by one: everything from the first of them is fetched.
    TempDir dir;
    writeParts(dir, {1000, 1000, -1, 1000});
    const HeldParts held = checkPartsForResume(dir.path(), dir.file("out.bin"), plan(5000), 5000);
    EXPECT_EQ(held.firstIncomplete, 2);
    EXPECT_TRUE(held.again.empty());
}
