#include "engine/evidence/LookSchedule.h"
#include "LookSupport.h"
#include "engine/plan/PartPlan.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

constexpr qint64 LookPartBytes = 1000000;
constexpr qint64 LookPartFileBytes = 100000;

// A job of four 1 MB parts whose first `complete` parts are on disk (each file shorter than a
// part: the sample's place follows from the file's own size).
struct LookRig {
    explicit LookRig(int complete) {
        job.entries.outputFile = dir.file(QStringLiteral("out.bin"));
        job.PartSizeMB = 1;
        folder = partFolderOf(job.entries.outputFile);
        QDir().mkpath(folder);
        for (int part = 0; part < complete; ++part)
            writePart(part);
        queue.reset(4, complete);
        looks.reset();
    }
    void writePart(int part) const {
        QFile file(partFileOf(folder, QString::number(part + 1)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(LookPartFileBytes, quint32(part + 1)));
    }
    QString partFile(int part) const { return partFileOf(folder, QString::number(part + 1)); }

    TempDir dir;
    QString folder;
    DownloadJob job;
    std::int64_t now = 0;
    PartQueue queue{[this] { return now; }};
    LookSchedule looks{job, queue};
};

} // namespace

// Which slot a look goes over: the other slot's path first, the slot whose answer differed when
// the other one is taken; none while both carry work or rest.
TEST(LookScheduleTest, ALookGoesOverTheOtherSlotFirst) {
    enum class Other { Free, Busy, PartInFlight, Resting };
    const struct {
        const char *what;
        int differedOn;
        Other other;
        bool sameBusy;
        int expected; // -1: no look now
    } cases[] = {
        {"slot 1 differed: slot 2 looks", 0, Other::Free, false, 1},
        {"slot 2 differed: slot 1 looks", 1, Other::Free, false, 0},
        {"the other slot carries a worker", 0, Other::Busy, false, 0},
        {"the other slot has a part in flight", 0, Other::PartInFlight, false, 0},
        {"the other slot's path rests", 1, Other::Resting, false, 1},
        {"both are taken", 0, Other::Busy, true, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LookRig rig(2);
        const int other = 1 - c.differedOn;
        rig.looks.answerDiffered(c.differedOn, Discrepancy::ETag);
        if (c.other == Other::PartInFlight)
            rig.queue.handOut({other, 2});
        if (c.other == Other::Resting)
            rig.queue.failed(other,
                             {PartQueue::FailureKind::Path, std::nullopt, QStringLiteral("weg")});
        std::array<bool, 2> idle{true, true};
        idle[other] = c.other != Other::Busy;
        idle[c.differedOn] = !c.sameBusy;

        const auto look = rig.looks.next(idle);
        ASSERT_EQ(look.has_value(), c.expected >= 0);
        EXPECT_TRUE(rig.looks.questionOpen());
        if (look) {
            EXPECT_EQ(look->slot, c.expected);
            // No second look while this one runs.
            EXPECT_FALSE(rig.looks.next({true, true}));
        }
    }
}

// Which bytes a look compares: the end of the last complete part; after a look that found only a
// validator changed, the start of the first part, or of the last complete one when the first is
// not on disk yet. With nothing on disk there is nothing to look at, and the question closes.
TEST(LookScheduleTest, TheSampleComesFromTheCompletePartsOnDisk) {
    const FreshLook::Result etagOnly =
        lookResult(FreshLook::Verdict::Changed, Discrepancy::ETag, true);
    {
        SCOPED_TRACE("parts 1 and 2 complete");
        LookRig rig(2);
        rig.looks.answerDiffered(0, Discrepancy::ETag);
        const auto first = rig.looks.next({true, true});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->sample.file, rig.partFile(1));
        EXPECT_EQ(first->sample.first,
                  LookPartBytes + LookPartFileBytes - ByteSample::DefaultBytes);
        EXPECT_EQ(first->sample.length, ByteSample::DefaultBytes);
        EXPECT_EQ(rig.looks.finished(first->slot, etagOnly).kind,
                  LookSchedule::Outcome::Kind::None);
        const auto second = rig.looks.next({true, true});
        ASSERT_TRUE(second);
        EXPECT_EQ(second->sample.file, rig.partFile(0));
        EXPECT_EQ(second->sample.first, 0);
    }
    {
        SCOPED_TRACE("only part 3 complete");
        LookRig rig(0);
        rig.writePart(2);
        // Part 1 in transfer over slot 1, part 2 waiting again, part 3 complete.
        rig.queue.handOut({0, 0});
        rig.queue.handOut({1, 1});
        rig.queue.failed(1, {PartQueue::FailureKind::Path, std::nullopt, QString()});
        rig.queue.handOut({1, 2});
        rig.queue.succeeded(1);
        rig.looks.answerDiffered(1, Discrepancy::ETag);
        const auto first = rig.looks.next({true, true});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->sample.file, rig.partFile(2));
        rig.looks.finished(first->slot, etagOnly);
        const auto second = rig.looks.next({true, true});
        ASSERT_TRUE(second);
        EXPECT_EQ(second->sample.file, rig.partFile(2));
        EXPECT_EQ(second->sample.first, 2 * LookPartBytes);
    }
    {
        SCOPED_TRACE("nothing complete");
        LookRig rig(0);
        rig.looks.answerDiffered(0, Discrepancy::ETag);
        EXPECT_FALSE(rig.looks.next({true, true}));
        EXPECT_FALSE(rig.looks.questionOpen());
    }
}

// What a finished look asks of the runner; a look whose path failed is taken again over the
// other slot first.
TEST(LookScheduleTest, AFinishedLookTellsTheRunnerWhatToDo) {
    using Kind = LookSchedule::Outcome::Kind;
    LookRig rig(1);
    rig.looks.answerDiffered(0, Discrepancy::ETag);
    auto look = rig.looks.next({true, true});
    ASSERT_TRUE(look);
    ASSERT_EQ(look->slot, 1);
    const auto failed = rig.looks.finished(1, lookResult(FreshLook::Verdict::Unknown));
    EXPECT_EQ(failed.kind, Kind::PathFailed);
    EXPECT_EQ(failed.text, QStringLiteral("Prüfung der Datei: Grund"));
    EXPECT_TRUE(rig.looks.questionOpen());

    look = rig.looks.next({true, true});
    ASSERT_TRUE(look);
    EXPECT_EQ(look->slot, 0);
    const auto changed = rig.looks.finished(
        0, lookResult(FreshLook::Verdict::Changed, Discrepancy::ETag | Discrepancy::Body));
    EXPECT_EQ(changed.kind, Kind::Changed);
    EXPECT_TRUE(
        changed.text.startsWith(QStringLiteral("Die Datei auf dem Server hat sich geändert")));
    EXPECT_FALSE(rig.looks.questionOpen());

    rig.looks.doubt(Discrepancy::Size);
    look = rig.looks.next({true, true});
    ASSERT_TRUE(look);
    EXPECT_EQ(rig.looks.finished(look->slot, lookResult(FreshLook::Verdict::Same, {}, true)).kind,
              Kind::None);
    EXPECT_FALSE(rig.looks.questionOpen());
}
