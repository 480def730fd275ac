/*
 * Checks that a start or resume whose output cannot work ends in one error, with the window idle,
 * no request sent and the directory tree unchanged. Each test first puts obstacles into the
 * fixture's temporary directory, then lists it with treeOf, clicks and compares a second listing.
 * In the first two tests the path itself is wrong or its part folder is taken; in the other two
 * the path is fine, but inode flags, a mount or permissions forbid writing, and these are lifted
 * again afterwards.
 */
#include "common/PlatformErrors.h"
#include "engine/EngineFixture.h"
#include "storage/ProjectFile.h"
#include "support/AsUnprivilegedUser.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Every entry below `root` with what it is: links are listed, not followed.
QStringList treeOf(const QString &root) {
    QStringList tree;
    // Hidden and System bring in dot files and links whose target is missing, so leftovers of
    // either sort show up as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The link test comes first because isDir follows links: folderlink would otherwise be
        // listed as a plain folder. A one-byte file named plain becomes "plain 1", so a change of
        // size shows too.
        const QString kind = info.isSymLink() ? QStringLiteral(" -> ") + info.symLinkTarget()
                             : info.isDir()   ? QStringLiteral("/")
                                              : QStringLiteral(" ") + QString::number(info.size());
        tree.append(QDir(root).relativeFilePath(info.filePath()) + kind);
    }
    // The iterator promises no order; sorting makes two listings of the same tree equal.
    tree.sort();
    return tree;
}

// Sets or clears inode flags (chattr); false where the file system or the user cannot.
bool setFileFlags(const QString &path, int add, int remove = 0) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    // Each step runs only if the one before succeeded. The current flags are read first because
    // FS_IOC_SETFLAGS replaces the whole set: with add 0 and remove FS_IMMUTABLE_FL, just that bit
    // goes.
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && [&] {
        flags = (flags | add) & ~remove;
        return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }();
    if (fd >= 0)
        ::close(fd);
    return done;
}

// A place the test made unfit for the output, and how to undo it.
struct UnfitPlace {
    const char *what;
    QString output;
    // What the details must name.
    QString named;
    QString details;
    // Has to run before the temporary directory is removed, since an immutable or append-only file
    // cannot be deleted. The helper that checks a place does not call it; that is left to the
    // test.
    std::function<void()> undo;
};

} // namespace

class OutputPathTest : public EngineFixture {
protected:
    // Outputs that must be refused, each with what stands on disk and a part of its message.
    struct RefusedOutput {
        const char *name;
        QString output;
        QString error;
    };

    // Creates the obstacles as well as the list, so it must run before the first treeOf. Each
    // error is a fragment the message has to contain. The part folder is the output with its
    // suffix replaced by .tmp: linked.bin meets linked.tmp, file.iso meets file.tmp, and bad.tmp
    // would be its own.
    std::vector<RefusedOutput> refusedOutputs() {
        QDir(dir.path()).mkdir("folder");
        QDir(dir.path()).mkdir("elsewhere");
        dir.write("plain", "x");
        dir.write("file.tmp", "x");
        QFile::link(dir.file("folder"), dir.file("folderlink"));
        // Part folders taken by something other than a folder.
        QFile::link(dir.file("elsewhere"), dir.file("linked.tmp"));
        QFile::link(dir.file("nowhere"), dir.file("dangling.tmp"));
        return {
            {"no name", QString(), QStringLiteral("Bitte eine Ausgabedatei angeben.")},
            {"output is its own part folder", dir.file("bad.tmp"), QStringLiteral("\".tmp\"")},
            {"output is a folder", dir.file("folder"), QStringLiteral("ist ein Ordner")},
            {"output is a link to a folder", dir.file("folderlink"),
             QStringLiteral("ist ein Ordner")},
            {"folder missing", dir.file("missing/out.bin"), QStringLiteral("existiert nicht")},
            {"folder is a file", dir.file("plain/out.bin"), QStringLiteral("existiert nicht")},
            {"part folder is a link", dir.file("linked.bin"),
             QStringLiteral("Der Teileordner %1 ist eine symbolische Verknüpfung")
                 .arg(dir.file("linked.tmp"))},
            {"part folder is a dangling link", dir.file("dangling.bin"),
             QStringLiteral("symbolische Verknüpfung")},
            {"part folder is a file", dir.file("file.iso"),
             QStringLiteral("Der Teileordner %1 ist kein Ordner").arg(dir.file("file.tmp"))},
        };
    }

    void expectRefused(const RefusedOutput &c, const QStringList &treeBefore) {
        // Fatal because the next check reads the first error; it ends this helper only, and the
        // caller's loop goes on.
        ASSERT_EQ(view.errors.size(), 1) << c.name;
        EXPECT_TRUE(view.errors.first().contains(c.error))
            << c.name << ": " << view.errors.first().toStdString();
        EXPECT_EQ(view.state, WindowState::Idle) << c.name;
        EXPECT_EQ(view.overallStatus, QStringLiteral("Keine Aktion")) << c.name;
        EXPECT_EQ(engine->parts().partCount(), 0) << c.name;
        EXPECT_TRUE(server.requests().empty()) << c.name;
        EXPECT_EQ(treeOf(dir.path()), treeBefore) << c.name;
    }

    // Both the start and the resume of `place` are refused before anything changes.
    void expectRefusedBeforeTheFirstByte(const UnfitPlace &place) {
        SCOPED_TRACE(place.what);
        // The project file gets a directory of its own, so writing it does not show in the listing
        // of dir.
        TempDir projects;
        for (const bool resume : {false, true}) {
            const QStringList before = treeOf(dir.path());
            view.errors.clear();
            // Details left over from the start would otherwise satisfy the checks made after the
            // resume.
            view.overallDetails.clear();
            if (resume) {
                ProjectFileData data;
                data.entries = view.jobEntries;
                data.entries.outputFile = place.output;
                data.partCount = 2;
                data.partSizeMB = 1;
                writeProjectFile(projects.file("p.pfg"), data);
                clickProjectLoad(projects.file("p.pfg"));
            } else {
                view.jobEntries.outputFile = place.output;
                clickStart();
            }
            EXPECT_EQ(view.errors, QStringList(QStringLiteral("Dateizugriff verweigert.")));
            EXPECT_TRUE(view.overallDetails.contains(place.named) &&
                        view.overallDetails.contains(place.details))
                << view.overallDetails.toStdString();
            EXPECT_EQ(view.state, WindowState::Idle);
            EXPECT_TRUE(server.requests().empty());
            EXPECT_EQ(treeOf(dir.path()), before);
        }
    }
};

TEST_F(OutputPathTest, AStartWithAnOutputThatCannotWorkIsRefusedBeforeAnythingChanges) {
    serve(randomBytes(1000));
    for (const auto &c : refusedOutputs()) {
        const QStringList before = treeOf(dir.path());
        view.errors.clear();
        view.jobEntries.outputFile = c.output;
        clickStart();
        expectRefused(c, before);
    }
}

TEST_F(OutputPathTest, AResumeWithAnOutputThatCannotWorkIsRefusedBeforeAnythingChanges) {
    TempDir projects;
    serve(randomBytes(1000));
    const JobEntries kept = view.jobEntries;
    // Differs from the 1 MB in the project file, so a refused resume that still took over the
    // project's part size is caught.
    settings.PartSizeMB = 7;
    for (const auto &c : refusedOutputs()) {
        for (const int handedOut : {0, 1}) {
            ProjectFileData data;
            data.entries = kept;
            data.entries.outputFile = c.output;
            data.partsHandedOut = handedOut;
            data.partCount = 2;
            data.partSizeMB = 1;
            writeProjectFile(projects.file("p.pfg"), data);
            const QStringList before = treeOf(dir.path());
            view.errors.clear();
            clickProjectLoad(projects.file("p.pfg"));
            expectRefused(c, before);
            EXPECT_EQ(view.jobEntries.outputFile, kept.outputFile) << c.name;
            EXPECT_EQ(settings.PartSizeMB, 7) << c.name;
        }
    }
}

// The start and the resume refuse an output whose place cannot take the file before the first
// byte, with the error the join would meet at its end and details that name what is in the way.
// Each place the machine can make unfit is tried; the others are named in a skip.
TEST_F(OutputPathTest, AnOutputWhosePlaceCannotTakeTheFileIsRefusedBeforeTheFirstByte) {
    serve(randomBytes(1000));
    QStringList skipped;
    std::vector<UnfitPlace> places;
    // Marks flagPath and queues the place, or notes why that failed. flagPath is also what the
    // details must name; for the frozen folder it differs from the output, which does not exist
    // there. The undo copies path and flag because it runs after these parameters are gone.
    const auto flagged = [&](const char *what, const QString &output, const QString &flagPath,
                             int flag, const QString &details) {
        if (!setFileFlags(flagPath, flag)) {
            skipped.append(QStringLiteral("%1: %2").arg(what, systemErrorText(errno)));
            return;
        }
        places.push_back({what, output, flagPath, details,
                          [flagPath, flag] { setFileFlags(flagPath, 0, flag); }});
    };
    dir.write("fixed.bin", "old");
    flagged("an output marked immutable", dir.file("fixed.bin"), dir.file("fixed.bin"),
            FS_IMMUTABLE_FL, QStringLiteral("als unveränderlich markiert und kann nicht ersetzt"));
    dir.write("log.bin", "old");
    flagged("an output marked append-only", dir.file("log.bin"), dir.file("log.bin"), FS_APPEND_FL,
            QStringLiteral("darf nur verlängert, nicht ersetzt werden"));
    QDir(dir.path()).mkdir("frozen");
    flagged("a folder marked immutable", dir.file("frozen/out.bin"), dir.file("frozen"),
            FS_IMMUTABLE_FL, QStringLiteral("als unveränderlich markiert"));
    const QString mount = dir.file("mounted");
    QDir(dir.path()).mkdir("mounted");
    // The QFile is a temporary and closes at once; a file still open for writing would make the
    // read-only remount fail.
    const auto made = [](const QString &path) { return QFile(path).open(QIODevice::WriteOnly); };
    // The order matters: out.bin can be created only while the mount is still writable. The
    // leading :: is needed because the local string mount hides the function.
    if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=1m") != 0 ||
        !made(mount + "/out.bin") ||
        ::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                "size=1m") != 0) {
        // The error text is taken before the unmount, which may overwrite errno. If the first
        // mount already failed, there is nothing to detach and the unmount's result is ignored.
        skipped.append(QStringLiteral("a read-only mount: %1").arg(systemErrorText(errno)));
        ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    } else {
        places.push_back({"an output on a read-only mount", mount + "/out.bin", mount,
                          QStringLiteral("schreibgeschützt eingehängten Dateisystem"), [mount] {
                              ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
                          }});
    }
    for (const UnfitPlace &place : places) {
        expectRefusedBeforeTheFirstByte(place);
        place.undo();
    }
    // Comes last, so the places this machine could set up have been checked; a failure recorded by
    // then outweighs the skip.
    if (!skipped.isEmpty())
        GTEST_SKIP() << "not set up on this machine: " << skipped.join("; ").toStdString();
}

// Permissions refuse every user but root, who may write any folder: as root (in CI), the test
// runs as nobody in a child process.
TEST_F(OutputPathTest, AnOutputInAFolderThisUserMayNotWriteIsRefusedBeforeTheFirstByte) {
    if (::geteuid() == 0)
        return runTestAsNobody();
    serve(randomBytes(1000));
    QDir(dir.path()).mkdir("closed");
    // Read and execute stay, so treeOf can still enter and list the folder; only creating a file
    // in it is barred.
    QFile::setPermissions(dir.file("closed"), QFile::ReadOwner | QFile::ExeOwner);
    expectRefusedBeforeTheFirstByte({"a folder without write permission",
                                     dir.file("closed/out.bin"),
                                     dir.file("closed"),
                                     QStringLiteral("darf dieser Benutzer nicht schreiben"),
                                     {}});
    // The undo handed over above is empty, so write permission is given back here.
    QFile::setPermissions(dir.file("closed"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
