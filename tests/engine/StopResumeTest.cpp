#include "engine/EngineFixture.h"
#include "storage/ProjectFile.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFileInfo>

namespace {}

class StopResumeTest : public EngineFixture {};

TEST_F(StopResumeTest, StopWhileBothSlotsBusyThenResumeAfterARestart) {
    const QByteArray body = randomBytes(5 * MB + 123, 11);
    serve(body);
    server.setThrottle(1500000);
    clickStart();
    ASSERT_TRUE(waitUntilBothSlotsBusy());

    clickStop();
    EXPECT_FALSE(view.stopEnabled);
    EXPECT_EQ(view.overallStatus, QStringLiteral("Warten auf beenden der Threads..."));
    EXPECT_EQ(view.state, WindowState::Running);
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    EXPECT_EQ(view.overallStatus, QStringLiteral("Downloads abgebrochen"));
    EXPECT_EQ(projectResumeIndex(), 2);
    EXPECT_EQ(engine->phase(), JobPhase::Phase::Stopped);
    EXPECT_EQ(view.slotStatus[0], QStringLiteral("Keine Aktion"));
    EXPECT_EQ(view.slotStatus[1], QStringLiteral("Keine Aktion"));

    // A new program with another part size setting; the project's part size wins.
    restart();
    settings.PartSizeMB = 5;
    view.jobEntries = JobEntries();
    server.setThrottle(0);
    clickProjectLoad(projectFile());
    EXPECT_EQ(view.state, WindowState::Running);
    EXPECT_EQ(view.jobEntries.outputFile, outputFile());
    EXPECT_EQ(settings.PartSizeMB, 1);
    EXPECT_EQ(engine->job().FinishedParts, 2);
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.errors.join("|").toStdString();
    EXPECT_EQ(output(), body);
    EXPECT_FALSE(QFileInfo::exists(projectFile()));
}

TEST_F(StopResumeTest, AStopBeforeAnyPartCompletesAtTheNextTick) {
    serve(randomBytes(3 * MB, 1));
    clickStart();
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped, 5000));
    EXPECT_EQ(projectResumeIndex(), 0);
    EXPECT_EQ(engine->job().parts.nextNewPart(), 0);

    // Nothing was fetched yet, so a lost part folder is made again and the resume goes on.
    QDir(partFolder()).removeRecursively();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output().size(), 3 * MB);
}

TEST_F(StopResumeTest, AStopWhileTheJoinWaitsKeepsEverythingForAResumeThatJoins) {
    const QByteArray body = randomBytes(2 * MB, 4);
    serve(body);
    server.setThrottle(1000000);
    clickStart();
    ASSERT_TRUE(waitFor([&] {
        return engine->job().parts.nextNewPart() == 2 && (engine->isBusy(1) || engine->isBusy(2));
    }));
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    EXPECT_FALSE(QFileInfo::exists(outputFile()));
    EXPECT_EQ(projectResumeIndex(), 2);

    server.setThrottle(0);
    const auto requestsBefore = server.requests().size();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle));
    EXPECT_EQ(output(), body);
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

TEST_F(StopResumeTest, AProjectFileThatCannotResumeChangesNothing) {
    dir.write(QStringLiteral("six.pfg"), "http://x/\r\n\r\n\r\n/tmp/o\r\n0\r\n2\r\n");
    dir.write(QStringLiteral("word.pfg"), "http://x/\r\n\r\n\r\n/tmp/o\r\nzwei\r\n2\r\n1\r\n");
    dir.write(QStringLiteral("ahead.pfg"), "http://x/\r\n\r\n\r\n/tmp/o\r\n3\r\n2\r\n1\r\n");
    dir.write(QStringLiteral("size.pfg"), "http://x/\r\n\r\n\r\n/tmp/o\r\n0\r\n2\r\n0\r\n");
    dir.write(QStringLiteral("nofolder.pfg"),
              "http://x/\r\n\r\n\r\n/tmp/zv-none/o\r\n1\r\n2\r\n1\r\n");
    dir.write(QStringLiteral("noparts.pfg"),
              "http://x/\r\n\r\n\r\n" + QFile::encodeName(dir.file("o")) + "\r\n1\r\n2\r\n1\r\n");
    dir.write(QStringLiteral("negative.pfg"),
              "http://x/\r\n\r\n\r\n/tmp/o\r\n-2147483648\r\n2\r\n1\r\n");
    dir.write(QStringLiteral("count.pfg"), "http://x/\r\n\r\n\r\n/tmp/o\r\n0\r\n-1\r\n1\r\n");
    dir.write(QStringLiteral("none.pfg"), "http://x/\r\n\r\n\r\n/tmp/o\r\n0\r\n0\r\n1\r\n");
    dir.write(QStringLiteral("large.pfg"), QByteArray(64 * 1024 + 1, '1'));
    QDir(dir.path()).mkdir(QStringLiteral("folder.pfg"));
    const struct {
        QString file;
        QString error;
    } cases[] = {
        {QString(), QString()}, // the dialog was cancelled
        {dir.file("six.pfg"), QStringLiteral("Listenindex überschreitet das Maximum (6)")},
        {dir.file("word.pfg"), QStringLiteral("'zwei' ist kein gültiger Integerwert.")},
        {dir.file("ahead.pfg"),
         QStringLiteral("erste fehlende Teil (4) liegt außerhalb der 2 Teile")},
        {dir.file("size.pfg"), QStringLiteral("Teilgröße von 0 MB")},
        {dir.file("nofolder.pfg"), QStringLiteral("Der Ordner /tmp/zv-none für die Ausgabedatei "
                                                  "existiert nicht")},
        {dir.file("noparts.pfg"), QStringLiteral("Teileordner")},
        {dir.file("negative.pfg"), QStringLiteral("erste fehlende Teil (-2147483647) liegt")},
        {dir.file("count.pfg"), QStringLiteral("Anzahl der Teile (-1) ist kleiner als 1")},
        {dir.file("none.pfg"), QStringLiteral("Anzahl der Teile (0) ist kleiner als 1")},
        {dir.file("gone.pfg"), QStringLiteral("kann nicht geöffnet werden")},
        {dir.file("large.pfg"), QStringLiteral("kann nicht geöffnet werden. Die Datei ist größer "
                                               "als 64 KiB.")},
        {dir.file("folder.pfg"),
         QStringLiteral("kann nicht geöffnet werden. Der Pfad ist ein Ordner.")},
    };
    view.jobEntries.url = QStringLiteral("http://kept/");
    settings.PartSizeMB = 7;
    for (const auto &c : cases) {
        view.errors.clear();
        clickProjectLoad(c.file);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(view.errors.isEmpty());
        } else {
            EXPECT_TRUE(view.errors.size() == 1 && view.errors.first().contains(c.error))
                << view.errors.join("|").toStdString();
        }
        EXPECT_EQ(view.state, WindowState::Idle);
        EXPECT_EQ(view.jobEntries.url, QStringLiteral("http://kept/"));
        EXPECT_EQ(settings.PartSizeMB, 7);
        EXPECT_EQ(engine->job().parts.partCount(), 0);
    }
}

TEST_F(StopResumeTest, APartThatKeepsFailingStopsTheJobAtThatPart) {
    const QByteArray body = randomBytes(3 * MB, 8);
    serve(body);
    bool broken = true;
    server.setFaults([&broken](const RecordedRequest &r, int) {
        return broken && r.header("Range") == "bytes=1000000-1999999"
                   ? TestHttpServer::Fault::CloseMidBody
                   : TestHttpServer::Fault::None;
    });
    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    EXPECT_EQ(
        view.overallStatus,
        QStringLiteral("Downloads abgebrochen: Ein Teil bricht immer wieder ab. Später weiter "
                       "mit \"Projekt laden\"."));
    EXPECT_TRUE(view.overallDetails.startsWith(
        QStringLiteral("Teil 2 brach 5-mal mitten in der Übertragung ab")))
        << view.overallDetails.toStdString();
    EXPECT_EQ(projectResumeIndex(), 1);
    int attempts = 0;
    for (const auto &r : server.requests())
        attempts += r.header("Range") == "bytes=1000000-1999999" ? 1 : 0;
    EXPECT_EQ(attempts, 5);

    broken = false;
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle));
    EXPECT_EQ(output(), body);
}

TEST_F(StopResumeTest, MissingPartsFoundByTheJoinAreFetchedAgainOnResume) {
    const QByteArray body = randomBytes(3 * MB, 6);
    serve(body);
    QDir().mkdir(partFolder());
    dir.write(QStringLiteral("out.tmp/1"), body.left(MB));
    dir.write(QStringLiteral("out.tmp/3"), body.mid(2 * MB));
    ProjectFileData data;
    data.entries = view.jobEntries;
    data.partsHandedOut = 3;
    data.partCount = 3;
    data.partSizeMB = 1;
    writeProjectFile(projectFile(), data);

    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors.first().contains(QStringLiteral("unvollständig (2)")));
    EXPECT_FALSE(QFileInfo::exists(outputFile()));
    EXPECT_EQ(projectResumeIndex(), 1);

    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle));
    EXPECT_EQ(output(), body);
}

TEST_F(StopResumeTest, AStopWhoseProjectFileCannotBeWrittenCanBeTriedAgain) {
    serve(randomBytes(2 * MB, 2));
    server.setThrottle(1000000);
    clickStart();
    clickStop();
    // Something now stands where the project file must go.
    QFile::remove(projectFile());
    QDir().mkdir(projectFile());
    ASSERT_TRUE(waitFor([&] { return !view.errors.isEmpty(); }, 10000));
    EXPECT_TRUE(view.stopEnabled);
    EXPECT_EQ(view.state, WindowState::Running);
    EXPECT_EQ(engine->phase(), JobPhase::Phase::Stopping);

    QDir().rmdir(projectFile());
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    EXPECT_TRUE(QFileInfo(projectFile()).isFile());
}

TEST_F(StopResumeTest, AJoinThatFailsLeavesNoOutputAndTheResumeJoinsAgain) {
    const QByteArray body = randomBytes(3 * MB, 12);
    serve(body);
    {
        // Room for each part, not for the output: the disk fills up during the join.
        const FileSizeLimit limit(2 * MB);
        clickStart();
        ASSERT_TRUE(waitForState(WindowState::Stopped)) << view.overallStatus.toStdString();
    }
    EXPECT_EQ(view.errors, QStringList(QStringLiteral("E/A-Fehler 112.")));
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Downloads abgebrochen: Das Zusammenfügen ist fehlgeschlagen. Ursache "
                             "beheben, dann \"Projekt laden\"."));
    EXPECT_EQ(view.overallDetails, QStringLiteral("E/A-Fehler 112"));
    // Nothing of the output beside it, not even a temporary file; the join got as far as the
    // room allowed, in its own file in the part folder, with the parts it has not taken yet.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList(QStringLiteral("out.bin.pfg")));
    EXPECT_EQ(QDir(partFolder()).entryList(QDir::Files), QStringList({"2", "3", "job", "joined"}));
    EXPECT_EQ(projectResumeIndex(), 3);

    const auto requestsBefore = server.requests().size();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
    EXPECT_EQ(server.requests().size(), requestsBefore);
}
