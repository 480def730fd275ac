// Joins prepared part files "1".."COUNT" of a folder the way the engine does, as one process to
// time against cat and cp: the join in place (joinParts) by default, or the whole-file join that
// keeps the parts until the output is complete (--whole). Prints one "BENCH" line with the wall
// and CPU seconds, the file's size and the most room the job's files held on the disk at any
// step (the files in the part folder and in the output's folder, in allocated blocks).

#include "../driver/ProcessClock.h"
#include "common/AppError.h"
#include "common/StrictInt.h"
#include "engine/parts/PartJoiner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

const char *const usage =
    "usage: zelvane_bench_join [--whole | --buffer] [--no-write-back] PARTFOLDER COUNT PARTBYTES "
    "OUTPUT\n"
    "  --whole          the whole-file join: output beside the parts, parts kept\n"
    "  --buffer         the join in place through the read/write loop (the kernel copy refused)\n"
    "  --no-write-back  no early write-back of the copied blocks, only the flush per part\n";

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

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    bool whole = false;
    JoinOptions options;
    for (const QString &flag : {QStringLiteral("--whole"), QStringLiteral("--buffer"),
                                QStringLiteral("--no-write-back")}) {
        if (!args.removeAll(flag))
            continue;
        if (flag == QLatin1String("--whole"))
            whole = true;
        else if (flag == QLatin1String("--buffer"))
            options.copy.kernelCopyError = EXDEV;
        else
            options.copy.startWriteBack = false;
    }
    if (args.size() != 4) {
        QTextStream(stderr) << usage;
        return 2;
    }
    JoinPlan plan;
    plan.partFolder = args[0];
    plan.outputFile = args[3];
    try {
        plan.partCount = strictToInt(args[1]);
        plan.partBytes = args[2].toLongLong();
    } catch (const std::exception &) {
        QTextStream(stderr) << usage;
        return 2;
    }
    qint64 fileBytes = 0;
    for (int k = 1; k <= plan.partCount; ++k)
        fileBytes += QFileInfo(QDir(plan.partFolder).filePath(QString::number(k))).size();

    qint64 mostHeld = roomHeld(plan.partFolder, plan.outputFile);
    const auto step = [&] {
        mostHeld = std::max(mostHeld, roomHeld(plan.partFolder, plan.outputFile));
    };
    const ProcessMark start = markNow();
    try {
        if (whole) {
            QStringList parts;
            for (int k = 1; k <= plan.partCount; ++k)
                parts.append(QDir(plan.partFolder).filePath(QString::number(k)));
            joinPartFiles(plan.outputFile, parts, step);
        } else {
            // At each record a part is both in the joined file and on the disk: the most room.
            const std::atomic<bool> cancel{false};
            joinParts(
                plan, [&](int) { step(); }, cancel, options);
        }
    } catch (const AppError &e) {
        QTextStream(stderr) << "Fehler: " << e.message() << Qt::endl;
        return 1;
    }
    const ProcessMark end = markNow();
    step();
    QTextStream(stdout) << "BENCH join " << spanText(start, end) << " file_bytes=" << fileBytes
                        << " peak_room_bytes=" << mostHeld << Qt::endl;
    return 0;
}
