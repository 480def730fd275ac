/*
 * Checks how part files are created, listed and removed, first directly on the disk classes and
 * then through whole jobs run by the engine fixture. The direct tests lay out links, a pipe and
 * folders in a temporary directory and compare the error texts and what is left on disk. The
 * engine tests make part 2 fail by a link, a failing close or a failing sync and wait for the job
 * to stop. Parts are numbered from 1 but indexed from 0, so part 2 shows up as index 1. The two
 * tests with injected faults then load the project again and compare the output with the served
 * bytes.
 */
#include "engine/disk/PartFile.h"
#include "CloseFault.h"
#include "common/AppError.h"
#include "engine/EngineFixture.h"
#include "engine/disk/JobFile.h"
#include "engine/disk/PartFolder.h"
#include "support/ErrorText.h"
#include "support/QtPrinters.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// A failed ASSERT_EQ returns from this helper only, which therefore has to return void; the
// calling test would go on.
void makeFifo(const QString &path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

} // namespace

TEST(PartFile, WritesOnlyAPlainFileInARealFolder) {
    TempDir dir;
    QDir(dir.path()).mkdir("parts");
    QDir(dir.path()).mkdir("elsewhere");
    dir.write("victim", "keep");
    dir.write("file", "x");
    QFile::link(dir.file("elsewhere"), dir.file("linked"));
    QFile::link(dir.file("victim"), dir.file("parts/2"));
    // The target does not exist yet, so an open that followed this link would create it in
    // "elsewhere"; the check for an empty folder below would show that.
    QFile::link(dir.file("elsewhere/new"), dir.file("parts/3"));
    // A plain blocking open of a pipe for writing waits until a reader comes, so the kind of file
    // has to be found out without hanging on it.
    makeFifo(dir.file("parts/4"));
    QDir(dir.path()).mkdir("parts/5");

    // The first three cases fail because of the folder, the other four because of what already
    // stands at the part's own name.
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {dir.file("linked/1"),
         QStringLiteral("Der Teileordner %1 ist eine symbolische Verknüpfung; in ihn werden "
                        "keine Teile geschrieben")
             .arg(dir.file("linked"))},
        {dir.file("file/1"),
         QStringLiteral("Der Teileordner %1 ist kein Ordner").arg(dir.file("file"))},
        {dir.file("gone/1"), QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Das System "
                                            "kann die angegebene Datei nicht finden.")
                                 .arg(dir.file("gone/1"))},
        {dir.file("parts/2"),
         QStringLiteral(
             "Die Teildatei %1 ist eine symbolische Verknüpfung; sie wird nicht überschrieben")
             .arg(dir.file("parts/2"))},
        {dir.file("parts/3"),
         QStringLiteral(
             "Die Teildatei %1 ist eine symbolische Verknüpfung; sie wird nicht überschrieben")
             .arg(dir.file("parts/3"))},
        {dir.file("parts/4"),
         QStringLiteral("Die Teildatei %1 ist keine gewöhnliche Datei").arg(dir.file("parts/4"))},
        {dir.file("parts/5"),
         QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Der Pfad ist ein Ordner.")
             .arg(dir.file("parts/5"))},
    };
    // Only the constructor runs here, so each refusal has to come before any write.
    for (const auto &c : cases)
        EXPECT_EQ(errorText([&] { PartFile file(c.path); }), c.error);
    // Nothing was written through a link.
    EXPECT_EQ(dir.read("victim"), QByteArray("keep"));
    EXPECT_TRUE(QDir(dir.file("elsewhere")).isEmpty());

    // An old part of that name is replaced.
    dir.write("parts/1", "old part");
    // The old content is longer than the new one: without truncation, writing "new" over "old
    // part" would leave "new part".
    PartFile part(dir.file("parts/1"));
    part.write("new", 3);
    part.close();
    EXPECT_EQ(dir.read("parts/1"), QByteArray("new"));
}

TEST(PartFolder, IsCreatedOrReusedButNeverALink) {
    TempDir dir;
    QDir(dir.path()).mkdir("elsewhere");
    QDir(dir.path()).mkdir("reused.tmp");
    // A file already in the folder shows that reuse does not empty it; a resume depends on the
    // parts still being there.
    dir.write("reused.tmp/7", "kept");
    dir.write("file.tmp", "x");
    QFile::link(dir.file("elsewhere"), dir.file("linked.tmp"));
    // QFileInfo::exists follows links and gives false for a dangling one, so an existence check
    // alone would take this name for free.
    QFile::link(dir.file("nowhere"), dir.file("dangling.tmp"));

    createPartFolder(dir.file("new.tmp"));
    EXPECT_TRUE(QFileInfo(dir.file("new.tmp")).isDir());
    createPartFolder(dir.file("reused.tmp"));
    EXPECT_EQ(dir.read("reused.tmp/7"), QByteArray("kept"));

    const struct {
        const char *name;
        const char *error;
    } refused[] = {
        {"linked.tmp", "ist eine symbolische Verknüpfung"},
        {"dangling.tmp", "ist eine symbolische Verknüpfung"},
        {"file.tmp", "ist kein Ordner"},
    };
    for (const auto &c : refused)
        EXPECT_TRUE(errorText([&] { createPartFolder(dir.file(c.name)); })
                        .startsWith(QStringLiteral("Der Teileordner %1 ").arg(dir.file(c.name)) +
                                    QString::fromUtf8(c.error)))
            << c.name;
    EXPECT_FALSE(QFileInfo::exists(dir.file("nowhere")));
    EXPECT_TRUE(QDir(dir.file("elsewhere")).isEmpty());
}

// The one rule of the parts' names, and the listing of what the folder that was opened holds,
// even after a link took the folder's name.
TEST(PartFolder, KnowsThePartsByTheirNamesInTheFolderItOpened) {
    // Zero means "not a part". The limit is inclusive, so with 10 the name "10" counts and "11"
    // does not. Only the plain decimal form counts: if "01" were accepted too, two files could
    // claim part 1.
    const struct {
        const char *name;
        int number;
    } names[] = {{"1", 1},  {"7", 7},   {"10", 10}, {"11", 0},         {"0", 0},
                 {"01", 0}, {"+1", 0},  {"-1", 0},  {" 1", 0},         {"1 ", 0},
                 {"1.", 0}, {"job", 0}, {"", 0},    {"99999999999", 0}};
    for (const auto &c : names)
        EXPECT_EQ(PartFolder::partNumberOf(QString::fromLatin1(c.name), 10), c.number) << c.name;
    EXPECT_EQ(PartFolder::partNumberOf(QStringLiteral("2147483647")), 2147483647);
    // One above the largest int gives 0 instead of wrapping round to a negative number.
    EXPECT_EQ(PartFolder::partNumberOf(QStringLiteral("2147483648")), 0);

    TempDir dir;
    QDir(dir.path()).mkdir("x.tmp");
    QDir(dir.path()).mkdir("other");
    for (const char *name : {"1", "3", "03", "job", "joined", "12"})
        dir.write(QStringLiteral("x.tmp/") + QLatin1String(name), "x");
    dir.write("other/2", "x");
    // The folder has to be opened before the rename. Afterwards its old path leads to "other", so
    // a lookup by path would find part 2 there instead of parts 1 and 3.
    const PartFolder folder(dir.file("x.tmp"));
    ASSERT_TRUE(QDir(dir.path()).rename("x.tmp", "moved.tmp"));
    ASSERT_TRUE(QFile::link(dir.file("other"), dir.file("x.tmp")));

    QList<int> listed;
    folder.forEachPart(10, [&](int number, const struct stat &) { listed.append(number); });
    // Directory entries come in no fixed order, so they are sorted before the comparison.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, QList<int>({1, 3}));
    // Removes parts 2 to 10 only: 3 goes, 1 lies below the range and 12 above it. The "2" in
    // "other" is within the range and would go if the path were followed.
    EXPECT_TRUE(folder.removeParts(2, 10));
    EXPECT_TRUE(QFileInfo::exists(dir.file("moved.tmp/1")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("moved.tmp/3")));
    EXPECT_TRUE(QFileInfo::exists(dir.file("moved.tmp/12")));
    EXPECT_TRUE(QFileInfo::exists(dir.file("other/2")));
}

class PartFileEngineTest : public EngineFixture {};

TEST_F(PartFileEngineTest, APartFileThatIsALinkStopsTheJobAndNamesIt) {
    serve(randomBytes(3 * MB, 4));
    // The folder is made before the start so that the link is already in place when the job comes
    // to part 2.
    QDir().mkdir(partFolder());
    dir.write("victim", "keep");
    QFile::link(dir.file("victim"), partFolder() + QStringLiteral("/2"));

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    const QString message =
        QStringLiteral("Die Teildatei %1/2 ist eine symbolische Verknüpfung").arg(partFolder());
    // ASSERT rather than EXPECT, because first() must not be called on an empty list.
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors.first().startsWith(message)) << view.errors.first().toStdString();
    EXPECT_TRUE(view.overallStatus.startsWith(
        QStringLiteral("Downloads abgebrochen: Schreiben fehlgeschlagen.")))
        << view.overallStatus.toStdString();
    // The text may come with or without the part's prefix. Only its beginning is compared, since
    // the full message goes on after the word "Verknüpfung".
    EXPECT_TRUE(view.overallDetails.startsWith(QStringLiteral("Teil 2: ") + message) ||
                view.overallDetails.startsWith(message))
        << view.overallDetails.toStdString();
    EXPECT_EQ(dir.read("victim"), QByteArray("keep"));
    // Part 1 is held, so the resume begins at index 1, which is part 2.
    EXPECT_EQ(projectResumeIndex(), 1);
}

TEST_F(PartFileEngineTest, APartWhoseCloseFailsIsNotCountedAndGoesOutAgain) {
    const QByteArray body = randomBytes(3 * MB, 8);
    serve(body);
    // The data arrived, but the file system reports at the close that it could not keep it.
    failCloseOf(QStringLiteral("/out.tmp/2"), ENOSPC);
    clickStart();
    const bool stopped = waitForState(WindowState::Stopped);
    const int failedCloses = failedCloseCount();
    // The fault is lifted before the ASSERT below, which may leave the test early and would
    // otherwise leave it set.
    stopFailingClose();
    ASSERT_TRUE(stopped) << view.overallStatus.toStdString();

    // A disk that cannot keep a part is no matter of the path: the job stops at once.
    EXPECT_EQ(failedCloses, 1);
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Downloads abgebrochen: Schreiben fehlgeschlagen. Platz und Rechte "
                             "prüfen, dann \"Projekt laden\"."));
    // ENOSPC is shown as 112, not as its errno value.
    EXPECT_EQ(view.overallDetails, QStringLiteral("Teil 2: E/A-Fehler 112"));
    EXPECT_EQ(projectResumeIndex(), 1);

    // With the fault gone, loading the project fetches what is missing and finishes the output.
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
}

// The part's bytes are put on disk after its slot is free, before any record names it: a part the
// disk cannot keep is never recorded complete, the job stops for the disk, and a resume fetches
// that part again.
TEST_F(PartFileEngineTest, APartTheDiskCannotKeepIsNeverRecordedComplete) {
    const QByteArray body = randomBytes(3 * MB, 9);
    serve(body);
    failSyncOf(QStringLiteral("/out.tmp/2"), EIO);
    clickStart();
    const bool stopped = waitForState(WindowState::Stopped);
    stopFailingSync();
    ASSERT_TRUE(stopped) << view.overallStatus.toStdString();
    EXPECT_TRUE(view.overallStatus.startsWith(
        QStringLiteral("Downloads abgebrochen: Schreiben fehlgeschlagen.")))
        << view.overallStatus.toStdString();
    // The record is read from disk while the job is stopped, before the reload fetches part 2
    // again and changes what is complete.
    const auto record = readJobFile(partFolder());
    // Both the record and its set of complete parts may be absent, and both are dereferenced
    // below.
    ASSERT_TRUE(record && record->complete);
    EXPECT_FALSE(record->complete->count(1)) << "part 2 recorded though not on disk";

    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
}
