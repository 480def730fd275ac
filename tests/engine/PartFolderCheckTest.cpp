#include "engine/disk/PartFolderCheck.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>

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

// The parts a record names complete, their lengths as the plan gives them.
RecordedParts recordedUpTo(int count) {
    RecordedParts parts;
    for (int part = 0; part < count; ++part)
        parts.emplace(part, PartDigest{});
    return parts;
}

std::vector<int> indexesOf(const std::map<int, PartDigest> &parts) {
    std::vector<int> indexes;
    for (const auto &entry : parts)
        indexes.push_back(entry.first);
    return indexes;
}

// What a resume keeps and fetches again, and what it cuts back: only bytes beyond a part's range
// or beyond the resource's known end, never a part whose end nobody knows. A part the record had
// not caught up with is kept when it is whole; one cut off in transfer is fetched again.
TEST(PartFolderCheck, AResumeKeepsWhatFitsCutsOnlyBeyondARangeAndFetchesTheRest) {
    const struct {
        const char *what;
        QList<int> files;
        PartLengths lengths;
        int recorded;
        bool openEnd;
        int firstIncomplete;
        std::vector<int> again;
        std::vector<int> complete;
        QList<int> lengthsAfter;
        int partCount;
    } cases[] = {
        {"all there", {1000, 1000, 10}, plan(3), 3, false, 3, {}, {0, 1, 2}, {1000, 1000, 10}, 3},
        {"missing and short among the recorded ones",
         {1000, -1, 999, 1000, 5},
         plan(5),
         4,
         false,
         4,
         {1, 2},
         {0, 3},
         {1000, -1, 999, 1000, 5},
         5},
        {"whole parts the record had not caught up with are kept, gaps fetched again",
         {1000, 1000, -1, 1000, 500},
         plan(5, 500),
         1,
         false,
         5,
         {2},
         {0, 1, 3, 4},
         {1000, 1000, -1, 1000, 500},
         5},
        {"a part cut off in transfer is not whole",
         {1000, 7},
         plan(2, 500),
         1,
         false,
         1,
         {},
         {0},
         {1000, 7},
         2},
        {"a long part is cut back to its range",
         {1500, 1000},
         plan(2, 500),
         2,
         false,
         2,
         {},
         {0, 1},
         {1000, 500},
         2},
        {"a last part of unknown end but bounded by its range",
         {1000, 1200},
         plan(2),
         2,
         false,
         2,
         {},
         {0, 1},
         {1000, 1000},
         2},
        {"a whole resource of unknown size is never cut",
         {2500},
         plan(1, -1, true),
         1,
         false,
         1,
         {},
         {0},
         {2500},
         1},
        {"an open end keeps the whole parts past the recorded count",
         {1000, 1000, 1000, 1000, 300},
         plan(2),
         1,
         true,
         4,
         {},
         {0, 1, 2, 3},
         {1000, 1000, 1000, 1000, 300},
         4},
        {"an emptied folder fetches everything", {}, plan(3), 3, false, 0, {}, {}, {}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeParts(dir, c.files);
        const HeldParts held = checkPartsForResume(dir.path(), dir.file("out.bin"), c.lengths,
                                                   recordedUpTo(c.recorded), c.openEnd);
        EXPECT_EQ(held.firstIncomplete, c.firstIncomplete);
        EXPECT_EQ(held.again, c.again);
        EXPECT_EQ(indexesOf(held.complete), c.complete);
        EXPECT_EQ(held.partCount, c.partCount);
        for (int k = 0; k < c.lengthsAfter.size(); ++k)
            EXPECT_EQ(QFileInfo(dir.file(QString::number(k + 1))).size(),
                      c.lengthsAfter[k] < 0 ? 0 : c.lengthsAfter[k])
                << k + 1;
    }

    // A part found whole without a record is taken with the checksum of what the disk holds; a
    // recorded one keeps its recorded checksum, which the resume's later checks hold it to.
    {
        TempDir dir;
        writeParts(dir, {1000, 1000});
        RecordedParts recorded;
        recorded.emplace(0, PartDigest{1000, 42, true});
        const HeldParts held =
            checkPartsForResume(dir.path(), dir.file("out.bin"), plan(2, 1000), recorded, false);
        ASSERT_EQ(held.complete.size(), 2u);
        EXPECT_EQ(held.complete.at(0), (PartDigest{1000, 42, true}));
        EXPECT_EQ(held.complete.at(1), *PartDigest::of(dir.file("2")));
    }

    // Too many missing to list one by one: everything from the first of them is fetched.
    TempDir dir;
    QList<int> files(HeldParts::MaxAgain + 4, -1);
    files[0] = files[1] = files.back() = 1000;
    writeParts(dir, files);
    const HeldParts held =
        checkPartsForResume(dir.path(), dir.file("out.bin"), plan(5000), recordedUpTo(5000), false);
    EXPECT_EQ(held.firstIncomplete, 2);
    EXPECT_TRUE(held.again.empty());
    EXPECT_EQ(indexesOf(held.complete), (std::vector<int>{0, 1}));
}
