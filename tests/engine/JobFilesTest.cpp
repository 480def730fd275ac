#include "engine/job/JobFiles.h"
#include "engine/disk/PartFolder.h"
#include "engine/plan/PartPlan.h"
#include "support/ErrorText.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString RunsElsewhere =
    QStringLiteral("Dieser Download läuft bereits in einem anderen Zelvane-Fenster.");
const QString Url = QStringLiteral("http://127.0.0.1:1/f.bin");

} // namespace

// Two opens of a new output at the same moment: one takes the folder, the other is refused, and
// the refused one leaves the winner's folder and lock alone, so that a third open is refused too.
TEST(JobFiles, TheLoserOfARaceForANewOutputLeavesTheWinnersFolder) {
    TempDir dir;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const QString output = dir.file(QStringLiteral("f%1.bin").arg(round));
        JobFiles files[2];
        QString errors[2];
        std::atomic<int> ready{0};
        const auto open = [&](int i) {
            ++ready;
            while (ready.load() < 2) {
            }
            errors[i] = errorText([&] { files[i].open(output, Url, 1); });
        };
        std::thread first(open, 0);
        std::thread second(open, 1);
        first.join();
        second.join();

        ASSERT_EQ(errors[0].isEmpty() + errors[1].isEmpty(), 1)
            << errors[0].toStdString() << errors[1].toStdString();
        const int winner = errors[0].isEmpty() ? 0 : 1;
        EXPECT_EQ(errors[1 - winner], RunsElsewhere);
        EXPECT_TRUE(files[winner].lockHeld());
        EXPECT_TRUE(QFileInfo(partFolderOf(output)).isDir());
        JobFiles third;
        EXPECT_EQ(errorText([&] { third.open(output, Url, 1); }), RunsElsewhere);
        // The winner's start ends before a plan: a folder it made goes with it (the loser may
        // have made it, which leaves it empty), and the output is free again.
        files[winner].abandon();
        EXPECT_TRUE(QDir(partFolderOf(output)).isEmpty());
        EXPECT_EQ(errorText([&] { third.open(output, Url, 1); }), QString());
    }
}
