#include "EnglishSeparators.h"
#include "ReferenceProgressText.h"
#include "engine/progress/ProgressText.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// German, English, none for thousands, and separators of more than one character (which also
// make a text longer than the room the builder takes at first).
const std::vector<NumberSeparators> &allSeparators() {
    static const std::vector<NumberSeparators> seps{
        germanSeparators(),
        English,
        {QString(), QStringLiteral(",")},
        {QStringLiteral("\u2009\u2009\u2009\u2009\u2009\u2009"), QStringLiteral("<dec>")},
    };
    return seps;
}

// Byte counts around the boundaries where a form, a rounding or the integer shortcut changes,
// from 0 to beyond 10^15.
std::vector<qint64> edgeCounts() {
    std::vector<qint64> counts{0, 1, 49, 50, 99, 100, 499, 500, 999, 1000, 1001, 1049, 1050};
    for (qint64 power : {qint64(1000000), qint64(1000000000), qint64(1000000000000000)}) {
        for (qint64 delta : {-501, -500, -499, -51, -50, -49, -1, 0, 1, 49, 50, 499, 500})
            counts.push_back(power + delta);
    }
    counts.push_back(std::numeric_limits<qint64>::max());
    return counts;
}

void expectSameText(qint64 received, qint64 announced, double elapsedMs) {
    for (const NumberSeparators &seps : allSeparators()) {
        ASSERT_EQ(progressText(received, announced, elapsedMs, seps),
                  referenceProgressText(received, announced, elapsedMs, seps))
            << "C=" << received << " T=" << announced << " E=" << elapsedMs
            << " thousands=" << seps.thousands.toStdString();
    }
}

} // namespace

TEST(ProgressTextReference, EdgeCountsAndTimesGiveTheReferenceText) {
    const std::vector<qint64> counts = edgeCounts();
    // Elapsed times as the slots give them (whole milliseconds from 0 to 2^32 - 1), and the
    // fractions, negatives and extremes a double can carry.
    const double elapsed[] = {0,    1,  7,   250,  1000,  3000,     4e9,       0.001,       1e-300,
                              -250, -1, 1.5, 1e15, 1e300, INFINITY, -INFINITY, std::nan("")};
    // A negative size is no size, as 0 is.
    std::vector<qint64> sizes = counts;
    sizes.push_back(-1);
    sizes.push_back(std::numeric_limits<qint64>::min());
    std::size_t next = 0;
    for (qint64 received : counts) {
        for (qint64 announced : sizes) {
            expectSameText(received, announced, 1000);
            expectSameText(received, announced, elapsed[next++ % std::size(elapsed)]);
        }
    }
}

TEST(ProgressTextReference, RandomTransfersGiveTheReferenceText) {
    std::mt19937_64 random(20261216);
    // Counts spread evenly over their number of digits, so every form and magnitude is common.
    const auto count = [&random] {
        const int digits = int(random() % 17);
        qint64 bound = 1;
        for (int i = 0; i < digits; ++i)
            bound *= 10;
        return qint64(random() % std::uint64_t(bound * 10));
    };
    for (int i = 0; i < 30000; ++i) {
        const qint64 received = count();
        // Mostly a size at least as large as what came, sometimes none or any other.
        qint64 announced;
        switch (random() % 4) {
        case 0:
            announced = 0;
            break;
        case 1:
            announced = count();
            break;
        default:
            announced = received + count() / qint64(1 + random() % 1000);
            break;
        }
        // Whole milliseconds up to a day, or fractions of them, or any 32-bit tick difference.
        double elapsedMs;
        switch (random() % 3) {
        case 0:
            elapsedMs = double(random() % 86400000);
            break;
        case 1:
            elapsedMs = double(random() % 100000) / double(1 + random() % 1000);
            break;
        default:
            elapsedMs = double(std::uint32_t(random()));
            break;
        }
        expectSameText(received, announced, elapsedMs);
    }
}

TEST(ProgressTextReference, RatesOnDecimalHalvesGiveTheReferenceText) {
    // After 1000 s, received = j * 1024 bytes makes the rate the double nearest to j / 1000 KiB/s;
    // with j ending in 5 that is a half of the last decimal shown, which binary mostly misses.
    for (const qint64 start : {qint64(0), qint64(1000000), qint64(123456789000)}) {
        for (qint64 j = start + 5; j < start + 20000; j += 10)
            expectSameText(j * 1024, j * 2048, 1000000);
    }
}
