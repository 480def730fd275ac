/*
 * Runs joinPartFiles on real files in a temporary folder and checks the output together with what
 * is left around it. The cases cover part sizes around the copy buffer, joins that fail with an
 * AppError, and an output path that is a symbolic link. Failures are judged by comparing the
 * folder's entries and the number of open descriptors before and after the join.
 */
#include "common/AppError.h"
#include "engine/parts/PartJoiner.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Writes the parts as files 1..n in the folder and returns their paths.
QStringList writeParts(const TempDir &dir, const QList<QByteArray> &parts) {
    QStringList files;
    for (int i = 0; i < parts.size(); ++i) {
        const QString name = QString::number(i + 1);
        dir.write(name, parts[i]);
        files << dir.file(name);
    }
    return files;
}

// Counts this process's descriptors through Linux's /proc. QDir::System adds those on pipes,
// sockets and devices, which QDir::Files leaves out. Only the difference between two calls
// matters.
int openFileCount() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Everything in the folder, hidden files included.
QStringList entriesOf(const TempDir &dir) {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(WholeFileJoin, CopiesThePartsInOrderOverAnyOldOutput) {
    // No parts at all, one empty part, exactly one buffer, one byte more than a buffer with an
    // empty part in the middle, and several full buffers.
    const QList<QList<QByteArray>> plans = {
        {},
        {QByteArray()},
        {randomBytes(JoinBufferSize, 1)},
        {randomBytes(JoinBufferSize + 1, 2), QByteArray(), randomBytes(1000, 3)},
        {randomBytes(3 * JoinBufferSize, 4), randomBytes(17, 5)},
    };
    for (const auto &parts : plans) {
        TempDir dir;
        const QStringList files = writeParts(dir, parts);
        // Longer than the largest plan, 3 * JoinBufferSize + 17 bytes, so an old tail that is not
        // cut off would make the comparison fail.
        dir.write(QStringLiteral("out"), QByteArray(5 * JoinBufferSize, 'x'));
        int afterParts = 0;
        joinPartFiles(dir.file(QStringLiteral("out")), files, [&] { ++afterParts; });
        EXPECT_EQ(
            dir.read(QStringLiteral("out")), parts.isEmpty() ? QByteArray() : [&] {
                QByteArray all;
                for (const auto &p : parts)
                    all += p;
                return all;
            }());
        // The callback runs once per part, for an empty one too, and not at all without parts.
        EXPECT_EQ(afterParts, parts.size());
    }
}

TEST(WholeFileJoin, AFailedJoinLeavesNothingItWroteAndNoFileOpen) {
    // A missing part, and a full disk (a file size limit stands in for it).
    const struct {
        const char *name;
        bool missingPart;
        // 400000 bytes hold either part of 300000 but not the joined 600000, so the join runs out
        // of room within the second part.
        rlim_t sizeLimit;
        QString error;
    } cases[] = {
        {"missing part", true, RLIM_INFINITY, QStringLiteral("Datei nicht gefunden")},
        {"full disk", false, 400000, QStringLiteral("E/A-Fehler 112")},
    };
    for (const auto &c : cases) {
        for (const bool oldOutput : {false, true}) {
            TempDir dir;
            QStringList files = writeParts(dir, {randomBytes(300000, 1), randomBytes(300000, 2)});
            if (c.missingPart)
                QFile::remove(files[1]);
            if (oldOutput)
                dir.write(QStringLiteral("out"), "old");
            // Taken after the missing part is removed and the old output is written, so any later
            // difference comes from the join.
            const QStringList before = entriesOf(dir);
            const int openBefore = openFileCount();
            // Stays empty if nothing is thrown, and the comparison with the expected error then
            // fails.
            QString message;
            {
                // The limit ends with this block, before the checks below; the parts were written
                // before it began.
                const FileSizeLimit limit(c.sizeLimit);
                try {
                    joinPartFiles(dir.file(QStringLiteral("out")), files, [] {});
                } catch (const AppError &e) {
                    message = e.message();
                }
            }
            EXPECT_EQ(message, c.error) << c.name;
            EXPECT_EQ(openFileCount(), openBefore) << c.name;
            // No output, or the old one as it was; no temporary file; the parts untouched.
            EXPECT_EQ(entriesOf(dir), before) << c.name;
            if (oldOutput) {
                EXPECT_EQ(dir.read(QStringLiteral("out")), QByteArray("old")) << c.name;
            }
            EXPECT_EQ(dir.read(QStringLiteral("1")).size(), 300000) << c.name;
        }
    }
}

TEST(WholeFileJoin, AnOutputThatIsALinkFillsTheFileItNames) {
    TempDir dir;
    const QStringList files = writeParts(dir, {randomBytes(1000, 1), randomBytes(10, 2)});
    dir.write(QStringLiteral("target"), "old");
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("target")), dir.file(QStringLiteral("out"))));
    joinPartFiles(dir.file(QStringLiteral("out")), files, [] {});
    // Putting a new file in place of the link would leave the right bytes under "out" but "target"
    // as it was, so both the link and its target are checked.
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("out"))).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("target")), randomBytes(1000, 1) + randomBytes(10, 2));
    // Also shows that no temporary file stays beside the link or its target.
    EXPECT_EQ(entriesOf(dir), QStringList({"1", "2", "out", "target"}));
}
