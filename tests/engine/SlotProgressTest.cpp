#include "engine/progress/SlotProgress.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Posted {
    int slot;
    QString text;
};

} // namespace

TEST(SlotProgress, OneTextInFlightPerSlotAndNoOtherLimit) {
    std::uint32_t now = 0;
    std::vector<Posted> posted;
    SlotProgress progress(
        germanSeparators(), [&](int slot, QString text) { posted.push_back({slot, text}); },
        [&] { return now; });
    SlotTransfer slot1(1);
    SlotTransfer slot2(2);
    progress.HTTPWorkBegin(slot1, 5000000);
    progress.HTTPWorkBegin(slot2, 800);

    now = 10000;
    progress.HTTPWork(slot1, 1234567);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].slot, 1);
    EXPECT_EQ(posted[0].text, QStringLiteral("1,235 MBytes von 5,000 MBytes übertragen. "
                                             "120,56 KiB pro Sekunde. 30 Sekunden verbleibend."));

    // Slot 1's text is not shown yet: its next report is dropped, slot 2's passes, in the same
    // millisecond too, and slot 2's next is dropped in turn.
    progress.HTTPWork(slot1, 1300000);
    progress.HTTPWork(slot2, 600);
    progress.HTTPWork(slot2, 650);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].slot, 2);
    EXPECT_TRUE(posted[1].text.startsWith(QStringLiteral("600 Bytes von 800 Bytes übertragen. ")));

    // Shown: the gate alone decides, so the next report of that slot passes at once.
    slot2.gate.store(true);
    progress.HTTPWork(slot2, 700);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].slot, 2);

    // While a part's completion updates the overall status, every report is dropped.
    slot1.gate.store(false);
    slot2.gate.store(false);
    now += 500;
    progress.HTTPWork(slot1, 1400000);
    progress.HTTPWork(slot2, 750);
    EXPECT_EQ(posted.size(), 3u);

    slot1.gate.store(true);
    progress.HTTPWork(slot1, 1500000);
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[3].slot, 1);
    EXPECT_EQ(slot2.total, 800);
}
