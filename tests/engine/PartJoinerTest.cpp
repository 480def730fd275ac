#include "engine/disk/PartJoiner.h"
#include "common/AppError.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

// Larger than the copy buffer, so that the read/write loop turns more than once per part.
constexpr qint64 PartBytes = 300000;

// A part folder as a download leaves it: parts "1".."N" and the job's own file, which the join
// must leave alone; the output is beside the folder.
struct PartsOnDisk {
    explicit PartsOnDisk(int count, qint64 lastBytes = 123457) {
        QDir(dir.path()).mkdir(QStringLiteral("x.tmp"));
        for (int k = 1; k <= count; ++k)
            parts.append(randomBytes(k < count ? PartBytes : lastBytes, quint32(k)));
        for (int k = 1; k <= count; ++k)
            writePart(k);
        dir.write(QStringLiteral("x.tmp/job"), "the job's record");
    }
    void writePart(int k) const { dir.write(QStringLiteral("x.tmp/%1").arg(k), parts[k - 1]); }
    QByteArray joinedUpTo(int k) const {
        QByteArray bytes;
        for (int i = 0; i < k; ++i)
            bytes += parts[i];
        return bytes;
    }
    JoinPlan plan(int joinedParts = 0) const {
        return {dir.file(QStringLiteral("x.tmp")),
                dir.file(QStringLiteral("x.bin")),
                int(parts.size()),
                PartBytes,
                joinedParts,
                -1,
                {}};
    }
    QString joined() const { return joinedFileOf(dir.file(QStringLiteral("x.tmp"))); }
    QStringList folderEntries() const { return entriesOf(dir.file(QStringLiteral("x.tmp"))); }
    static QStringList entriesOf(const QString &path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot);
    }
    // The room the job's files take: the parts and the joined file.
    qint64 bytesHeld() const {
        qint64 bytes = 0;
        for (const QFileInfo &f :
             QDir(dir.file(QStringLiteral("x.tmp"))).entryInfoList(QDir::Files | QDir::Hidden))
            if (f.fileName() != QLatin1String("job"))
                bytes += f.size();
        return bytes;
    }

    TempDir dir;
    QList<QByteArray> parts;
};

// A record that keeps what the join reports, as the job file would.
struct Record {
    int joined = 0;
    QList<int> calls;
    std::function<void(int)> callback() {
        return [this](int k) {
            calls.append(k);
            joined = k;
        };
    }
};

int openFileCount() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

void expectCompleteJoin(const PartsOnDisk &d, const char *name) {
    EXPECT_EQ(d.dir.read(QStringLiteral("x.bin")), d.joinedUpTo(int(d.parts.size()))) << name;
    // No part, no joined file and no temporary file anywhere; the job's file is still there.
    EXPECT_EQ(d.folderEntries(), QStringList({"job"})) << name;
    EXPECT_EQ(PartsOnDisk::entriesOf(d.dir.path()), QStringList({"x.bin", "x.tmp"})) << name;
}

} // namespace

// Every way of copying, on plans of every shape: the output is the parts in order, an old output
// of that name is replaced, each part goes once it is recorded, and the job never holds more
// than the file plus two parts.
TEST(JoinParts, JoinsInKernelOrThroughTheBufferWhereTheKernelRefuses) {
    const struct {
        int count;
        qint64 lastBytes;
    } plans[] = {{0, 0}, {1, 0}, {1, 3 * PartBytes + 5}, {4, 123457}, {3, PartBytes}};
    for (const int refusal : {0, EXDEV, EINVAL, ENOSYS, EOPNOTSUPP}) {
        for (const auto &p : plans) {
            PartsOnDisk d(p.count, p.lastBytes);
            d.dir.write(QStringLiteral("x.bin"), QByteArray(5 * PartBytes, 'x'));
            const qint64 size = d.joinedUpTo(p.count).size();
            Record record;
            qint64 mostHeld = 0;
            JoinOptions options;
            options.copy.kernelCopyError = refusal;
            const std::atomic<bool> cancel{false};
            const auto result = joinParts(
                d.plan(),
                [&](int k) {
                    // The moment of most room: part k is in the joined file and still on disk,
                    // and so may be part k + 1, copied meanwhile.
                    mostHeld = std::max(mostHeld, d.bytesHeld());
                    record.callback()(k);
                },
                cancel, options);
            const std::string name =
                "refusal " + std::to_string(refusal) + ", " + std::to_string(p.count) + " parts";
            EXPECT_EQ(result, JoinResult::Joined) << name;
            expectCompleteJoin(d, name.c_str());
            QList<int> all;
            for (int k = 1; k <= p.count; ++k)
                all.append(k);
            EXPECT_EQ(record.calls, all) << name;
            EXPECT_LE(mostHeld, size + PartBytes + std::max<qint64>(PartBytes, p.lastBytes))
                << name;
        }
    }
}

// A join stopped after each step of a part's hand-over, and resumed from its record: the output
// is byte-identical, no part that the record counts is needed again, nothing is left behind.
// The steps are either reached by a real join (its record throws, or a cancel comes) or laid out
// on disk as a kill at that moment leaves them.
TEST(JoinParts, ResumesFromEveryStepOfAPartsHandOver) {
    constexpr int Count = 4;
    using Step = std::function<int(PartsOnDisk &, int k)>; // lays out the step, gives the record
    // The record is k + `record`, the joined file holds parts up to k + `joinedParts` and then
    // `extra` bytes, the part files from k + `firstPart` on are still there.
    const auto laidOut = [](int record, int joinedParts, QByteArray extra, int firstPart) {
        return [=](PartsOnDisk &d, int k) {
            for (int i = 1; i < k + firstPart; ++i)
                QFile::remove(d.dir.file(QStringLiteral("x.tmp/%1").arg(i)));
            QByteArray joined = d.joinedUpTo(k + joinedParts);
            if (!extra.isEmpty())
                joined += extra;
            d.dir.write(QStringLiteral("x.tmp/joined"), joined);
            return k + record;
        };
    };
    const auto live = [](bool recordFirst, bool cancelAfter) {
        return [=](PartsOnDisk &d, int k) {
            int record = 0;
            std::atomic<bool> cancel{false};
            try {
                const auto result = joinParts(
                    d.plan(),
                    [&](int n) {
                        if (n < k || recordFirst)
                            record = n;
                        if (n == k && cancelAfter)
                            cancel = true;
                        else if (n == k)
                            throw AppError(QStringLiteral("record lost"));
                    },
                    cancel);
                EXPECT_EQ(result, k < Count ? JoinResult::Cancelled : JoinResult::Joined);
            } catch (const AppError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("record lost"));
            }
            return record;
        };
    };
    const struct {
        const char *step;
        Step prepare;
    } steps[] = {
        // Part k copied only in part, or copied but not yet flushed: the record says k - 1.
        {"copy cut short", laidOut(-1, -1, QByteArray(PartBytes / 2, 'z'), 0)},
        {"copied, not recorded", laidOut(-1, 0, {}, 0)},
        // Nothing a join does leaves more, but the record alone counts.
        {"joined file longer than its record", laidOut(-1, 0, QByteArray(3 * PartBytes, 'z'), 0)},
        {"flushed, the record fails", live(false, false)},
        {"recorded, then killed before the removal", laidOut(0, 0, {}, 0)},
        {"recorded, the program dies right after", live(true, false)},
        {"removed", laidOut(0, 0, {}, 1)},
        // Removals are not flushed one by one: a power failure may bring the parts back. Their
        // bytes are made wrong here, so that a resume that used them would show.
        {"removed, then undone by a power failure",
         [&](PartsOnDisk &d, int k) {
             const int record = laidOut(0, 0, {}, -Count)(d, k);
             for (int i = 1; i <= record; ++i)
                 d.dir.write(QStringLiteral("x.tmp/%1").arg(i),
                             QByteArray(d.parts[i - 1].size(), 'q'));
             return record;
         }},
        {"removed, then cancelled", live(true, true)},
    };
    for (const auto &s : steps) {
        for (const int k : {1, 2, Count}) {
            const std::string name = std::string(s.step) + ", part " + std::to_string(k);
            PartsOnDisk d(Count);
            const int recorded = s.prepare(d, k);
            if (recorded == Count && !QFile::exists(d.joined())) {
                ASSERT_EQ(d.dir.read(QStringLiteral("x.bin")), d.joinedUpTo(Count)) << name;
                continue; // the join got to its end: the next test says it is not done again
            }

            Record record;
            record.joined = recorded;
            const std::atomic<bool> cancel{false};
            EXPECT_EQ(joinParts(d.plan(recorded), record.callback(), cancel), JoinResult::Joined)
                << name;
            expectCompleteJoin(d, name.c_str());
            QList<int> rest;
            for (int i = recorded + 1; i <= Count; ++i)
                rest.append(i);
            EXPECT_EQ(record.calls, rest) << name;
        }
    }
}

// A finished join is never finished again, whatever its output holds by now.
TEST(JoinParts, AJoinThatGotToItsEndIsNotDoneTwice) {
    PartsOnDisk d(3);
    Record record;
    const std::atomic<bool> cancel{false};
    ASSERT_EQ(joinParts(d.plan(), record.callback(), cancel), JoinResult::Joined);
    d.dir.write(QStringLiteral("x.bin"), "edited since");
    // A part whose removal a crash undid is not used, and goes: the folder must be removable.
    d.writePart(3);
    EXPECT_EQ(joinParts(d.plan(3), record.callback(), cancel), JoinResult::AlreadyJoined);
    EXPECT_EQ(d.dir.read(QStringLiteral("x.bin")), QByteArray("edited since"));
    EXPECT_EQ(d.folderEntries(), QStringList({"job"}));
    EXPECT_EQ(record.calls, QList<int>({1, 2, 3}));
}

// What stops a join: it says what is wrong, closes what it opened, leaves an older output as it
// was and the folder as its record describes it, so that the join finishes once the cause is
// mended.
TEST(JoinParts, AFailureLeavesAResumableFolderAndTheOldOutput) {
    const struct {
        const char *name;
        std::function<void(PartsOnDisk &)> harm, mend;
        rlim_t sizeLimit;
        QString message; // "%1" stands for the part folder
        int recordAfter;
    } cases[] = {
        {"part 3 missing", [](PartsOnDisk &d) { QFile::remove(d.dir.file("x.tmp/3")); },
         [](PartsOnDisk &d) { d.writePart(3); }, RLIM_INFINITY,
         QStringLiteral("Datei %1/3 kann nicht geöffnet werden. Das System kann die angegebene "
                        "Datei nicht finden."),
         2},
        {"part 2 a link",
         [](PartsOnDisk &d) {
             QFile::rename(d.dir.file("x.tmp/2"), d.dir.file("elsewhere"));
             QFile::link(d.dir.file("elsewhere"), d.dir.file("x.tmp/2"));
         },
         [](PartsOnDisk &d) {
             QFile::remove(d.dir.file("x.tmp/2"));
             QFile::rename(d.dir.file("elsewhere"), d.dir.file("x.tmp/2"));
         },
         RLIM_INFINITY,
         QStringLiteral(
             "Die Teildatei %1/2 ist eine symbolische Verknüpfung; sie wird nicht zusammengefügt"),
         1},
        {"part 2 short", [](PartsOnDisk &d) { d.dir.write("x.tmp/2", "short"); },
         [](PartsOnDisk &d) { d.writePart(2); }, RLIM_INFINITY,
         QStringLiteral("Die Teildatei %1/2 hat 5 statt 300000 Bytes"), 1},
        // A file size limit stands in for a full disk, in the middle of part 3.
        {"full disk", [](PartsOnDisk &) {}, [](PartsOnDisk &) {}, 2 * PartBytes + 1000,
         QStringLiteral("E/A-Fehler 112"), 2},
    };
    for (const auto &c : cases) {
        PartsOnDisk d(4);
        d.dir.write(QStringLiteral("x.bin"), "old");
        c.harm(d);
        Record record;
        const std::atomic<bool> cancel{false};
        const int openBefore = openFileCount();
        QString message;
        {
            const FileSizeLimit limit(c.sizeLimit);
            try {
                joinParts(d.plan(), record.callback(), cancel);
            } catch (const AppError &e) {
                message = e.message();
            }
        }
        EXPECT_EQ(message, QString(c.message).replace(QStringLiteral("%1"),
                                                      d.dir.file(QStringLiteral("x.tmp"))))
            << c.name;
        EXPECT_EQ(openFileCount(), openBefore) << c.name;
        EXPECT_EQ(record.joined, c.recordAfter) << c.name;
        EXPECT_EQ(d.dir.read(QStringLiteral("x.bin")), QByteArray("old")) << c.name;

        c.mend(d);
        EXPECT_EQ(joinParts(d.plan(record.joined), record.callback(), cancel), JoinResult::Joined)
            << c.name;
        expectCompleteJoin(d, c.name);
    }
}

// A copy that came short (as copy_file_range may on some FUSE, overlay or network file systems)
// or a joined file of another size than the resource's never becomes the output: the join stops
// with the record as far as it is true, and a resume finishes it.
TEST(JoinParts, LengthsAreCheckedBeforeTheOutputTakesItsPlace) {
    const qint64 total = 2 * PartBytes + 123457;
    const struct {
        const char *name;
        qint64 copyEndsAt;
        qint64 size;
        QString message; // "%1" stands for the part folder
        int recordAfter;
    } cases[] = {
        {"a short copy", 1000, total,
         QStringLiteral("Die Teildatei %1/1 wurde nur zu 1000 von 300000 Bytes kopiert"), 0},
        {"another size than the resource's", -1, total + 1,
         QStringLiteral("Die Datei %1/joined hat 723457 statt 723458 Bytes; sie wird nicht zur "
                        "Ausgabedatei"),
         3},
    };
    for (const auto &c : cases) {
        PartsOnDisk d(3);
        d.dir.write(QStringLiteral("x.bin"), "old");
        JoinPlan plan = d.plan();
        plan.size = c.size;
        JoinOptions options;
        options.copy.kernelCopyEndsAt = c.copyEndsAt;
        Record record;
        const std::atomic<bool> cancel{false};
        QString message;
        try {
            joinParts(plan, record.callback(), cancel, options);
        } catch (const AppError &e) {
            message = e.message();
        }
        EXPECT_EQ(message, QString(c.message).replace(QStringLiteral("%1"),
                                                      d.dir.file(QStringLiteral("x.tmp"))))
            << c.name;
        EXPECT_EQ(record.joined, c.recordAfter) << c.name;
        EXPECT_EQ(d.dir.read(QStringLiteral("x.bin")), QByteArray("old")) << c.name;

        plan = d.plan(record.joined);
        plan.size = total;
        EXPECT_EQ(joinParts(plan, record.callback(), cancel), JoinResult::Joined) << c.name;
        expectCompleteJoin(d, c.name);
    }
}

// A part whose bytes changed on this disk since it was complete is never joined: the join stops
// before copying any of it, with what it joined before kept and recorded.
TEST(JoinParts, APartDamagedOnDiskIsNotJoined) {
    PartsOnDisk d(3);
    JoinPlan plan = d.plan();
    for (int k = 1; k <= 3; ++k)
        plan.digests.emplace(k - 1, *PartDigest::of(d.dir.file(QStringLiteral("x.tmp/%1").arg(k))));
    QByteArray damaged = d.parts[1];
    damaged[PartBytes / 2] = char(damaged[PartBytes / 2] ^ 1);
    d.dir.write(QStringLiteral("x.tmp/2"), damaged);

    Record record;
    const std::atomic<bool> cancel{false};
    int damagedPart = 0;
    try {
        joinParts(plan, record.callback(), cancel);
    } catch (const PartDamagedError &e) {
        damagedPart = e.partNumber();
    }
    EXPECT_EQ(damagedPart, 2);
    EXPECT_EQ(record.joined, 1);
    EXPECT_FALSE(QFileInfo::exists(d.dir.file(QStringLiteral("x.bin"))));

    d.writePart(2);
    plan.joinedParts = record.joined;
    EXPECT_EQ(joinParts(plan, record.callback(), cancel), JoinResult::Joined);
    expectCompleteJoin(d, "after the part came again");
}

// Only the errors that say "not between these files" send the copy to the buffer; any other
// error of the kernel's copy is the join's error.
TEST(JoinParts, AKernelCopyThatFailsIsNotTakenForARefusal) {
    PartsOnDisk d(2);
    JoinOptions options;
    options.copy.kernelCopyError = EIO;
    Record record;
    const std::atomic<bool> cancel{false};
    try {
        joinParts(d.plan(), record.callback(), cancel, options);
        ADD_FAILURE() << "no error";
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("E/A-Fehler %1").arg(1000 + EIO));
    }
    EXPECT_TRUE(record.calls.isEmpty());
}

// The file a link at the output's name leads to gets the data, also on another file system,
// where the joined file cannot simply be renamed.
TEST(JoinParts, AnOutputThatIsALinkFillsTheFileItNames) {
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/zelvane-join-XXXXXX"));
    for (const bool otherFileSystem : {false, true}) {
        PartsOnDisk d(2);
        if (otherFileSystem && !inMemory.isValid())
            GTEST_SKIP() << "no second file system at /dev/shm";
        const QString target = otherFileSystem ? inMemory.filePath(QStringLiteral("target"))
                                               : d.dir.file(QStringLiteral("target"));
        QFile(target).open(QIODevice::WriteOnly);
        ASSERT_TRUE(QFile::link(target, d.dir.file("x.bin")));
        // What an earlier join, killed while it copied across, left beside the target.
        if (otherFileSystem) {
            QFile leftover(inMemory.filePath(QStringLiteral(".target.zelvane.tmp")));
            ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
            leftover.write(QByteArray(1000, 'x'));
        }
        Record record;
        const std::atomic<bool> cancel{false};
        EXPECT_EQ(joinParts(d.plan(), record.callback(), cancel), JoinResult::Joined);
        EXPECT_TRUE(QFileInfo(d.dir.file(QStringLiteral("x.bin"))).isSymLink());
        QFile joined(target);
        ASSERT_TRUE(joined.open(QIODevice::ReadOnly));
        EXPECT_EQ(joined.readAll(), d.joinedUpTo(2)) << otherFileSystem;
        EXPECT_EQ(d.folderEntries(), QStringList({"job"})) << otherFileSystem;
        // No temporary file beside the target either, nor the killed join's leftover.
        EXPECT_EQ(PartsOnDisk::entriesOf(QFileInfo(target).absolutePath()),
                  otherFileSystem ? QStringList({"target"})
                                  : QStringList({"target", "x.bin", "x.tmp"}));
    }
}

// The room the join still needs beyond the folder: the two largest neighbouring parts it has yet
// to copy.
TEST(JoinParts, NeedsTheRoomOfTheLargestTwoPartsStillToCopy) {
    PartsOnDisk d(4, 5 * PartBytes);
    EXPECT_EQ(joinRoomNeeded(d.plan(0)), 6 * PartBytes);
    QFile::resize(d.dir.file(QStringLiteral("x.tmp/4")), 10);
    EXPECT_EQ(joinRoomNeeded(d.plan(1)), 2 * PartBytes);
    EXPECT_EQ(joinRoomNeeded(d.plan(2)), PartBytes + 10);
    EXPECT_EQ(joinRoomNeeded(d.plan(3)), 10);
    EXPECT_EQ(joinRoomNeeded(d.plan(4)), 0);
}
