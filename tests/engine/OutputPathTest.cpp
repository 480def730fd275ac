/*
 * Checks that an output path which cannot work is refused with one message and without side
 * effects, both on a fresh start and when a project is loaded. OutputPathTest builds the awkward
 * files and links once per test, then each case takes a listing of the folder, triggers the action
 * and lets expectRefused compare the messages, the window, the server's request log and the folder
 * with the state before.
 */
#include "engine/EngineFixture.h"
#include "storage/ProjectFile.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// Every entry below `root` with what it is: links are listed, not followed.
QStringList treeOf(const QString &root) {
    QStringList tree;
    // QDir::System is needed for links whose target does not exist; without it the dangling part
    // folder would be missing from the listing.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The link test comes first because isDir follows links: a link to a folder would
        // otherwise be listed as a folder, and replacing one by the other would go unnoticed.
        const QString kind = info.isSymLink() ? QStringLiteral(" -> ") + info.symLinkTarget()
                             : info.isDir()   ? QStringLiteral("/")
                                              : QStringLiteral(" ") + QString::number(info.size());
        tree.append(QDir(root).relativeFilePath(info.filePath()) + kind);
    }
    // The iterator promises no order, and the lists are compared element by element.
    tree.sort();
    return tree;
}

} // namespace

class OutputPathTest : public EngineFixture {
protected:
    // Outputs that must be refused, each with what stands on disk and a part of its message.
    struct RefusedOutput {
        const char *name;
        QString output;
        QString error;
    };

    // Creates the files as well as the table, so it has to run before the first listing is taken;
    // the loops evaluate it once, ahead of their first pass.
    std::vector<RefusedOutput> refusedOutputs() {
        QDir(dir.path()).mkdir("folder");
        QDir(dir.path()).mkdir("elsewhere");
        dir.write("plain", "x");
        dir.write("file.tmp", "x");
        QFile::link(dir.file("folder"), dir.file("folderlink"));
        // Part folders taken by something other than a folder.
        QFile::link(dir.file("elsewhere"), dir.file("linked.tmp"));
        // The target is never created, so a check that only asks whether the part folder exists
        // would take this link for a free name.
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
        // ASSERT because the next line reads the first message. It leaves only this helper, so the
        // remaining cases still run.
        ASSERT_EQ(view.errors.size(), 1) << c.name;
        EXPECT_TRUE(view.errors.first().contains(c.error))
            << c.name << ": " << view.errors.first().toStdString();
        EXPECT_EQ(view.state, WindowState::Idle) << c.name;
        EXPECT_EQ(view.overallStatus, QStringLiteral("Keine Aktion")) << c.name;
        EXPECT_EQ(engine->parts().partCount(), 0) << c.name;
        // An empty request log shows that the refusal came before any probe of the server.
        EXPECT_TRUE(server.requests().empty()) << c.name;
        EXPECT_EQ(treeOf(dir.path()), treeBefore) << c.name;
    }
};

TEST_F(OutputPathTest, AStartWithAnOutputThatCannotWorkIsRefusedBeforeAnythingChanges) {
    serve(randomBytes(1000));
    for (const auto &c : refusedOutputs()) {
        const QStringList before = treeOf(dir.path());
        // Messages pile up in the view, and expectRefused wants exactly one for this case.
        view.errors.clear();
        view.jobEntries.outputFile = c.output;
        clickStart();
        expectRefused(c, before);
    }
}

TEST_F(OutputPathTest, AResumeWithAnOutputThatCannotWorkIsRefusedBeforeAnythingChanges) {
    // The project file lives in a folder of its own, so writing it cannot alter the tree under
    // comparison.
    TempDir projects;
    serve(randomBytes(1000));
    const JobEntries kept = view.jobEntries;
    // Differs from the 1 in the project file, so a refused load that had already taken over the
    // project's part size would show.
    settings.PartSizeMB = 7;
    for (const auto &c : refusedOutputs()) {
        // Covers a project that had not handed out a part yet and one that had, as both have to be
        // refused alike.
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
