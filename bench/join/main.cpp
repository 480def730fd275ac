// Joins prepared part files "1".."COUNT" of a folder the way the engine does, as one process to
// time against cat and cp: the join in place (joinParts) on a worker thread by default, or the
// whole-file join that keeps the parts until the output is complete, on the event loop's thread
// as the engine's join step runs it today (--whole). Meanwhile a 10 ms timer on the event loop
// notes its longest stand-still. Prints one "BENCH" line with the wall and CPU seconds, the
// file's size, the most room the job's files held on the disk at any step (the files in the part
// folder and in the output's folder, in allocated blocks) and the longest stand-still.

#include "../driver/ProcessClock.h"
#include "WholeFileJoin.h"
#include "common/AppError.h"
#include "common/StrictInt.h"
#include "engine/disk/PartJoiner.h"
#include "storage/FileIo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

const char *const usage =
    "usage: zelvane_bench_join [--whole | --buffer] [--no-write-back] [--record] PARTFOLDER COUNT\n"
    "                          PARTBYTES OUTPUT\n"
    "  --whole          the whole-file join: output beside the parts, parts kept\n"
    "  --buffer         the join in place through the read/write loop (the kernel copy refused)\n"
    "  --no-write-back  no early write-back of the copied blocks, only the flush per part\n"
    "  --record         each part recorded in PARTFOLDER/job, written as the program writes its\n"
    "                   files (a temporary file, flushed and renamed)\n";

qint64 allocatedBytes(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return qint64(st.st_blocks) * 512;
}

// The job's files on the disk at this moment: whatever lies in the part folder and in the
// output's folder (where the whole-file join writes its temporary output).
qint64 roomHeld(const QString &partFolder, const QString &output) {
    qint64 bytes = 0;
    for (const QString &folder : {partFolder, QFileInfo(output).absolutePath()}) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            bytes += allocatedBytes(dir.filePath(name));
    }
    return bytes;
}

struct Options {
    JoinPlan plan;
    JoinOptions join;
    bool whole = false;
    bool record = false;
};

std::optional<Options> parse(QStringList args) {
    Options o;
    for (const QString &flag : {QStringLiteral("--whole"), QStringLiteral("--buffer"),
                                QStringLiteral("--no-write-back"), QStringLiteral("--record")}) {
        if (!args.removeAll(flag))
            continue;
        if (flag == QLatin1String("--whole"))
            o.whole = true;
        else if (flag == QLatin1String("--buffer"))
            o.join.copy.kernelCopyError = EXDEV;
        else if (flag == QLatin1String("--no-write-back"))
            o.join.copy.startWriteBack = false;
        else
            o.record = true;
    }
    if (args.size() != 4)
        return std::nullopt;
    o.plan.partFolder = args[0];
    o.plan.outputFile = args[3];
    try {
        o.plan.partCount = strictToInt(args[1]);
    } catch (const AppError &) {
        return std::nullopt;
    }
    bool ok = false;
    o.plan.partBytes = args[2].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return o;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const auto options = parse(QCoreApplication::arguments().mid(1));
    if (!options) {
        QTextStream(stderr) << usage;
        return 2;
    }
    const JoinPlan &plan = options->plan;
    qint64 fileBytes = 0;
    for (int k = 1; k <= plan.partCount; ++k)
        fileBytes += QFileInfo(QDir(plan.partFolder).filePath(QString::number(k))).size();

    // Looked at after each part, from the thread that joins: only that thread writes it.
    std::atomic<qint64> mostHeld = roomHeld(plan.partFolder, plan.outputFile);
    const auto step = [&] {
        mostHeld = std::max(mostHeld.load(), roomHeld(plan.partFolder, plan.outputFile));
    };
    QString error;
    const auto join = [&] {
        try {
            if (options->whole) {
                QStringList parts;
                for (int k = 1; k <= plan.partCount; ++k)
                    parts.append(QDir(plan.partFolder).filePath(QString::number(k)));
                joinPartFiles(plan.outputFile, parts, [&] {
                    step();
                    QCoreApplication::processEvents();
                });
            } else {
                // At each record a part is both in the joined file and on the disk: the most room.
                const std::atomic<bool> cancel{false};
                joinParts(
                    plan,
                    [&](int k) {
                        step();
                        if (options->record)
                            writeFileAtomically(
                                QDir(plan.partFolder).filePath(QStringLiteral("job")),
                                QByteArray::number(k), PublicFilePermissions);
                    },
                    cancel, options->join);
            }
        } catch (const AppError &e) {
            error = e.message();
        }
    };

    qint64 longestGapMs = 0;
    QElapsedTimer sinceTurn;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(10);
    QObject::connect(&turns, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTurn.restart()); });
    sinceTurn.start();
    turns.start();

    const ProcessMark start = markNow();
    ProcessMark end;
    std::thread worker;
    if (options->whole) {
        QTimer::singleShot(0, [&] {
            join();
            end = markNow();
            // The flush at the end ran after the last turn the join let the loop take.
            longestGapMs = std::max(longestGapMs, sinceTurn.elapsed());
            QCoreApplication::quit();
        });
    } else {
        worker = std::thread([&] {
            join();
            end = markNow();
            QMetaObject::invokeMethod(
                &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        });
    }
    QCoreApplication::exec();
    if (worker.joinable())
        worker.join();
    if (!error.isEmpty()) {
        QTextStream(stderr) << "Fehler: " << error << Qt::endl;
        return 1;
    }
    step();
    QTextStream(stdout) << "BENCH join " << spanText(start, end) << " file_bytes=" << fileBytes
                        << " peak_room_bytes=" << mostHeld.load()
                        << " max_loop_gap_ms=" << longestGapMs << Qt::endl;
    return 0;
}
