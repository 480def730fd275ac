#include "engine/EngineFixture.h"
#include "engine/disk/JobFile.h"
#include "engine/disk/PartJoiner.h"
#include "storage/ProjectFile.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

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
    EXPECT_EQ(engine->finishedParts(), 2);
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
    EXPECT_EQ(engine->parts().nextNewPart(), 0);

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
        return engine->parts().nextNewPart() == 2 && (engine->isBusy(1) || engine->isBusy(2));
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
    // Nothing is fetched again, and nothing is asked: every part is on disk, each checked
    // against one identity when it arrived.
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
        EXPECT_EQ(engine->parts().partCount(), 0);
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

TEST_F(StopResumeTest, AStopWhoseProjectFileCannotBeWrittenCanBeTriedAgain) {
    serve(randomBytes(2 * MB, 2));
    server.setThrottle(1000000);
    clickStart();
    // The plan's first record lands off the window's thread.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(projectFile()).isFile(); }));
    clickStop();
    // Something now stands where the project file must go.
    QFile::remove(projectFile());
    QDir().mkdir(projectFile());
    ASSERT_TRUE(waitFor([&] { return !view.errors.isEmpty(); }, 10000));
    EXPECT_TRUE(view.stopEnabled);
    EXPECT_EQ(view.state, WindowState::Running);
    EXPECT_EQ(engine->phase(), JobPhase::Phase::StopUnrecorded);

    QDir().rmdir(projectFile());
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    EXPECT_TRUE(QFileInfo(projectFile()).isFile());
}

TEST_F(StopResumeTest, AJoinThatFailsLeavesNoOutputAndTheResumeJoinsAgain) {
    const QByteArray body = randomBytes(3 * MB, 12);
    serve(body);
    {
        // Room for each part, not for the output: the disk fills up during the join, in the
        // middle of part 2's copy, so that where the copy stops does not hang on how a kernel
        // meets a limit that a part's end reaches exactly.
        const FileSizeLimit limit(3 * MB / 2);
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
    // A join under way has taken the first parts: nothing is left to sample, nothing is asked.
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

// Where a stop leads, by what stopped the job: the window's state and which of the job's files
// are still there for a resume.
TEST_F(StopResumeTest, WhereAStopLeadsTheWindowAndTheFiles) {
    const QByteArray body = randomBytes(3 * MB, 23);
    const struct {
        const char *what;
        // Raw answers to part requests; none: the resource as it is, and the user stops.
        std::optional<QByteArray> partAnswer;
        WindowState state;
        bool filesKept;
        // The status line, and the start of its details.
        QString status;
        QString details;
    } cases[] = {
        {"the user's stop",
         std::nullopt,
         WindowState::Stopped,
         true,
         QStringLiteral("Downloads abgebrochen"),
         {}},
        {"parts refused over both paths",
         QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), WindowState::Stopped,
         true,
         QStringLiteral("Downloads abgebrochen: Der Server verweigert einen Teil. Später weiter "
                        "mit \"Projekt laden\"."),
         QStringLiteral("Teil 1 wurde über beide Netzwege abgelehnt")},
        {"a server that answers another range",
         QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1-1/3000000\r\n"
                    "Content-Length: 1\r\n\r\nx"),
         WindowState::Stopped, true,
         QStringLiteral("Downloads abgebrochen: Die Antworten des Servers passen nicht zur Datei. "
                        "Später weiter mit \"Projekt laden\"."),
         QStringLiteral("Teil 1: 5 Antworten des Servers passten nicht")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        view.errors.clear();
        serve(body);
        const auto partAnswer = c.partAnswer;
        server.setHandler([partAnswer](const RecordedRequest &r) -> std::optional<QByteArray> {
            if (r.header("Range") && partAnswer)
                return *partAnswer;
            return std::nullopt;
        });
        server.setThrottle(c.partAnswer ? 0 : 1000000);
        clickStart();
        if (!c.partAnswer) {
            ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 1; }));
            clickStop();
        }
        ASSERT_TRUE(waitFor([&] { return view.state != WindowState::Running; }))
            << view.overallStatus.toStdString();
        EXPECT_EQ(view.state, c.state);
        EXPECT_EQ(view.overallStatus, c.status);
        EXPECT_TRUE(view.overallDetails.startsWith(c.details)) << view.overallDetails.toStdString();
        EXPECT_EQ(QFileInfo::exists(projectFile()), c.filesKept);
        EXPECT_EQ(QFileInfo::exists(partFolder()), c.filesKept);
        EXPECT_FALSE(QFileInfo::exists(outputFile()));
        if (c.filesKept) {
            // A resume from the files the stop kept finishes the download.
            server.setHandler({});
            server.setThrottle(0);
            clickProjectLoad(projectFile());
            ASSERT_TRUE(waitForState(WindowState::Idle)) << view.errors.join("|").toStdString();
            EXPECT_EQ(output(), body);
            QFile::remove(outputFile());
        }
    }
}

// A part still in transfer when the user stops may bring the verdict that the file on the server
// changed (its answer, or a look it belongs to): no resume can mend that, so the stop ends as a
// changed file, not as a resumable stop. The runner's report enters the job's order like any
// other; here it comes while both slots are still busy with their parts.
TEST_F(StopResumeTest, AChangedFileFoundWhileStoppingEndsTheStopAsAChangedFile) {
    serve(randomBytes(5 * MB, 31));
    server.setThrottle(1000000);
    QList<JobEnd> ends;
    QObject::connect(engine.get(), &DownloadEngine::jobEnded,
                     [&ends](const JobEnd &end) { ends.append(end); });
    clickStart();
    ASSERT_TRUE(waitUntilBothSlotsBusy());
    clickStop();
    ASSERT_EQ(engine->phase(), JobPhase::Phase::Stopping);
    ASSERT_TRUE(engine->isBusy(1) || engine->isBusy(2));
    const QString changed = ResourceIdentity::changedMessage(QStringLiteral("ETag \"b\""));
    engine->partsReported(PartEvent::JobCannotGoOn{StopReason::ResourceChanged, changed, {}});
    EXPECT_EQ(engine->phase(), JobPhase::Phase::Stopping);

    ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
    EXPECT_EQ(view.state, WindowState::Idle);
    EXPECT_EQ(engine->phase(), JobPhase::Phase::Idle);
    EXPECT_EQ(view.overallStatus, QStringLiteral("Downloads abgebrochen: Die Datei auf dem Server "
                                                 "hat sich geändert. Bitte den Download neu "
                                                 "starten."));
    EXPECT_EQ(view.overallDetails, changed);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_FALSE(ends.first().byUser);
    EXPECT_EQ(ends.first().cause, QStringLiteral("Die Datei auf dem Server hat sich geändert"));
}

// The project file cannot be written any more while parts arrive (a folder took its name): the
// job stops with that error, the stop's own record fails too and can be tried again once the
// cause is gone, and a resume then finishes the download. Meanwhile nothing moves: the desktop
// hears the end at once (and only once), and the line says what the stop waits for.
TEST_F(StopResumeTest, ARecordThatCannotBeWrittenStopsTheJobWithTheFileError) {
    const QByteArray body = randomBytes(6 * MB, 24);
    serve(body);
    server.setThrottle(1000000);
    QList<JobEnd> ends;
    QObject::connect(engine.get(), &DownloadEngine::jobEnded,
                     [&ends](const JobEnd &end) { ends.append(end); });
    clickStart();
    ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 1; }));
    QFile::remove(projectFile());
    QDir().mkdir(projectFile());

    ASSERT_TRUE(waitFor([&] { return !view.errors.isEmpty(); }));
    EXPECT_TRUE(view.errors.first().contains(QStringLiteral("kann nicht erstellt werden")))
        << view.errors.first().toStdString();
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Download angehalten: Die Projektdatei kann nicht geschrieben "
                             "werden. Ursache beheben, dann erneut \"Download beenden\"."));
    EXPECT_TRUE(view.overallDetails.startsWith(QStringLiteral("Datei ")))
        << view.overallDetails.toStdString();
    EXPECT_EQ(engine->phase(), JobPhase::Phase::StopUnrecorded);
    EXPECT_TRUE(view.stopEnabled);
    EXPECT_FALSE(engine->isBusy(1) || engine->isBusy(2));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_FALSE(ends.first().finished);
    EXPECT_FALSE(ends.first().byUser);

    QDir().rmdir(projectFile());
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Downloads abgebrochen: Schreiben fehlgeschlagen. Platz und Rechte "
                             "prüfen, dann \"Projekt laden\"."));
    EXPECT_EQ(ends.size(), 1);
    server.setThrottle(0);
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.errors.join("|").toStdString();
    EXPECT_EQ(output(), body);
}

namespace {

// Ends a join as a kill would, right after the record of `joined` parts is on disk.
struct KilledJoin {};

} // namespace

// A program killed during the join, at each of its steps, then started again: the resume goes
// straight on with the join from the job file's count (line 5 of the project file lags behind, as
// it may), requests nothing from the server and leaves nothing behind.
TEST_F(StopResumeTest, AResumeAfterAKillDuringTheJoinFetchesNoJoinedPart) {
    const QByteArray body = randomBytes(3 * MB, 25);
    serve(body);
    const int partCount = 3;
    // 1..3: killed right after the record of that many parts; 4: after the output was in place,
    // with a removal that the crash undid.
    for (int kill = 1; kill <= partCount + 1; ++kill) {
        SCOPED_TRACE(kill);
        QDir().mkdir(partFolder());
        for (int k = 1; k <= partCount; ++k)
            dir.write(QStringLiteral("out.tmp/%1").arg(k), body.mid((k - 1) * MB, MB));
        JobRecord record;
        record.outputFile = recordedOutputOf(outputFile());
        record.url = server.url("/file");
        record.partSizeMB = 1;
        record.partCount = partCount;
        writeJobFile(partFolder(), record);
        ProjectFileData data;
        data.entries = view.jobEntries;
        data.partsHandedOut = 1;
        data.partCount = partCount;
        data.partSizeMB = 1;
        writeProjectFile(projectFile(), data);

        JoinPlan plan{partFolder(), outputFile(), partCount, MB, 0, -1, {}};
        const std::atomic<bool> cancel{false};
        const auto recordJoined = [&](int joined) {
            record.joinedParts = joined;
            writeJobFile(partFolder(), record);
            if (joined == kill)
                throw KilledJoin();
        };
        try {
            joinParts(plan, recordJoined, cancel);
        } catch (const KilledJoin &) {
        }
        if (kill > partCount) {
            writeJobFile(partFolder(), record);
            dir.write(QStringLiteral("out.tmp/3"), body.mid(2 * MB));
        }

        restart();
        const auto requestsBefore = server.requests().size();
        view.errors.clear();
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitForState(WindowState::Idle)) << view.errors.join("|").toStdString();
        EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
        EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
        EXPECT_EQ(output(), body);
        EXPECT_EQ(server.requests().size(), requestsBefore);
        EXPECT_FALSE(QFileInfo::exists(partFolder()));
        EXPECT_FALSE(QFileInfo::exists(projectFile()));
        QFile::remove(outputFile());
    }
}

namespace {

// A length on disk: the bytes of a part or of the joined file as far as they go, then junk.
constexpr qint64 Missing = -1;
constexpr qint64 Junk = 1000000000;

QByteArray bytesOf(const QByteArray &resourceBytes, qint64 length) {
    if (length < Junk)
        return resourceBytes.left(length);
    return resourceBytes + QByteArray(int(length - Junk), 'j');
}

// What a crash, a stop or a hand left on disk: the project file's lines 5 and 6, the job file
// (when `recordParts` is not 0), the parts and the joined file.
struct LeftOnDisk {
    const char *what;
    int handedOut;
    int projectParts;
    int recordParts;
    qint64 recordSize;
    int joined;
    QList<qint64> parts;
    qint64 joinedBytes;
    // The parts (from 1) the one resume fetches.
    QList<int> fetched;
};

} // namespace

// A resume after whatever a crash, a stop or a hand left on disk: one "Projekt laden" fetches
// exactly the parts that are no longer there (lost from the joined file, missing, or short),
// keeps every byte on disk that belongs to the file, and joins it byte-identical. The two records
// may disagree as a crash between their writes leaves them (the job file is written first).
TEST_F(StopResumeTest, OneResumeMendsWhatTheDiskLostAndFetchesOnlyThat) {
    const QByteArray body = randomBytes(5 * MB / 2, 31);
    const qint64 Size = body.size();
    serve(body);
    const auto part = [&](int k) { return body.mid((k - 1) * MB, MB); };
    const qint64 Last = Size - 2 * MB;
    const QList<qint64> all = {MB, MB, Last};
    const LeftOnDisk cases[] = {
        // After a join that crashed with part 1 joined (line 5 lags, as it may).
        {"a join crashed, then a part went missing",
         1,
         3,
         3,
         Size,
         1,
         {Missing, Missing, Last},
         MB,
         {2}},
        {"a join crashed, then a part lost a byte",
         1,
         3,
         3,
         Size,
         1,
         {Missing, MB - 1, Last},
         MB,
         {2}},
        {"a join crashed, then a part grew", 1, 3, 3, Size, 1, {Missing, Junk + 5, Last}, MB, {}},
        {"a join crashed, then the last part grew",
         1,
         3,
         3,
         Size,
         1,
         {Missing, MB, Junk + 5},
         MB,
         {}},
        {"a join crashed in the middle of a copy",
         1,
         3,
         3,
         Size,
         1,
         {Missing, MB, Last},
         MB + MB / 3,
         {}},
        {"a join crashed, then its file went missing",
         1,
         3,
         3,
         Size,
         1,
         {Missing, MB, Last},
         Missing,
         {1}},
        {"a join crashed, then its file lost a part",
         1,
         3,
         3,
         Size,
         2,
         {Missing, Missing, Last},
         MB + MB / 2,
         {2}},
        {"every part joined, then the joined file lost its end",
         1,
         3,
         3,
         Size,
         3,
         {Missing, Missing, Missing},
         2 * MB + 100,
         {3}},
        {"every part joined, then the joined file grew",
         1,
         3,
         3,
         Size,
         3,
         {Missing, Missing, Missing},
         Junk + 9,
         {}},
        // After a stop, before any join.
        {"a part cut short between a stop and a resume",
         3,
         3,
         3,
         Size,
         0,
         {MB, MB / 2, Last},
         Missing,
         {2}},
        {"a part gone between a stop and a resume",
         2,
         3,
         3,
         Size,
         0,
         {Missing, MB, MB / 5},
         Missing,
         {1, 3}},
        {"a part grown between a stop, size unknown",
         3,
         3,
         3,
         -1,
         0,
         {MB, Junk + 1, Last},
         Missing,
         {}},
        // A crash between the two records' writes: the job file is written, the project file
        // not yet.
        {"plan made for a changed file",
         2,
         3,
         3,
         Size,
         0,
         {Missing, Missing, Missing},
         Missing,
         {1, 2, 3}},
        {"plan grown while the size is unknown",
         1,
         1,
         3,
         -1,
         0,
         {MB, Missing, Missing},
         Missing,
         {2, 3}},
        {"size learnt", 1, 1, 3, Size, 0, {MB, Missing, Missing}, Missing, {2, 3}},
        {"plan became one part", 2, 3, 1, Size, 0, {Size, MB, Last}, Missing, {}},
        {"plan ended early", 3, 4, 3, Size, 0, {MB, MB, Last, MB / 2}, Missing, {}},
        {"line 6 lowered by hand", 2, 2, 3, Size, 0, {MB, MB, Missing}, Missing, {3}},
        // The one record the write changes: line 5 of the project file, or the join's count.
        {"progress recorded", 2, 3, 3, Size, 0, {MB, MB, Missing}, Missing, {3}},
        {"join progress recorded", 0, 3, 3, Size, 2, {Missing, Missing, Last}, 2 * MB, {}},
        // A project file without its job file, of an earlier version.
        {"no job file", 2, 3, 0, -1, 0, {MB, MB / 3, all[2]}, Missing, {2, 3}},
    };
    for (const LeftOnDisk &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(partFolder()).removeRecursively();
        QFile::remove(projectFile());
        QDir().mkdir(partFolder());
        for (int k = 1; k <= c.parts.size(); ++k) {
            if (c.parts[k - 1] != Missing)
                dir.write(QStringLiteral("out.tmp/%1").arg(k),
                          bytesOf(k == 1 && c.recordParts == 1 ? body : part(k), c.parts[k - 1]));
        }
        if (c.joinedBytes != Missing)
            dir.write(QStringLiteral("out.tmp/joined"), bytesOf(body, c.joinedBytes));
        if (c.recordParts > 0) {
            JobRecord record;
            record.outputFile = recordedOutputOf(outputFile());
            record.url = server.url("/file");
            record.partSizeMB = 1;
            record.partCount = c.recordParts;
            record.identity.size = c.recordSize;
            record.joinedParts = c.joined;
            writeJobFile(partFolder(), record);
        }
        ProjectFileData data;
        data.entries = view.jobEntries;
        data.partsHandedOut = c.handedOut;
        data.partCount = c.projectParts;
        data.partSizeMB = 1;
        writeProjectFile(projectFile(), data);

        restart();
        view.errors.clear();
        const auto requestsBefore = server.requests().size();
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitFor([&] { return view.state != WindowState::Running; }));
        EXPECT_EQ(view.state, WindowState::Idle);
        EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
        EXPECT_TRUE(QFileInfo::exists(outputFile()) && output() == body);
        QList<int> fetched;
        const auto requests = server.requests();
        for (auto r = requests.begin() + qsizetype(requestsBefore); r != requests.end(); ++r) {
            // A part's request starts at its first byte; a look's sample does not.
            const QByteArray range = r->header("Range").value_or(QByteArray());
            const qint64 first = range.mid(6, range.indexOf('-') - 6).toLongLong();
            if (range.startsWith("bytes=") && first % MB == 0)
                fetched.append(int(first / MB) + 1);
        }
        std::sort(fetched.begin(), fetched.end());
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_FALSE(QFileInfo::exists(partFolder()));
        EXPECT_FALSE(QFileInfo::exists(projectFile()));
        QFile::remove(outputFile());
    }
}
