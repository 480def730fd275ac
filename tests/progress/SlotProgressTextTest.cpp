#include "engine/progress/SlotProgress.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// What a slot's reports put on its line, from the announced size to the posted text.
TEST(SlotProgressText, UnknownSizeAndAWrappedTickCountGiveNoNegativeOrEmptyNumber) {
    const struct {
        std::uint32_t startTick;
        std::uint32_t now;
        qint64 announced;
        qint64 received;
        const char *text;
    } cases[] = {
        // HTTPWorkBegin with 0: a body without a length.
        {1000, 3500, 0, 700, "700 Bytes übertragen. 0,27 KiB pro Sekunde."},
        // Started 1 s before the counter wrapped, reported 1.5 s after it.
        {0xFFFFFC18u, 1500, 5000000, 1234567,
         "1,235 MBytes von 5,000 MBytes übertragen. 482,25 KiB pro Sekunde. "
         "7 Sekunden verbleibend."},
        {0xFFFFFC18u, 1500, 0, 1234567, "1,235 MBytes übertragen. 482,25 KiB pro Sekunde."},
    };
    for (const auto &c : cases) {
        std::uint32_t now = c.startTick;
        QStringList posted;
        SlotProgress progress(
            germanSeparators(), [&](int, QString text) { posted << text; }, [&] { return now; });
        SlotTransfer slot(1);
        slot.startTick = double(c.startTick);
        progress.HTTPWorkBegin(slot, c.announced);
        now = c.now;
        progress.HTTPWork(slot, c.received);
        EXPECT_EQ(posted, QStringList{QString::fromUtf8(c.text)}) << c.received;
    }
}
