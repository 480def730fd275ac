// Where two rules meet: a plan without a size and a stop, a crash and the record that lags behind
// the parts, an emptied folder and the resume, validators that changed before anything was
// complete, a part damaged on disk after a resume, a close while the resume waits. Each ends
// byte-identical, or with nothing of the job acted on after the close.

#include "engine/EngineFixture.h"
#include "engine/RangeReplies.h"

#include "engine/disk/JobFile.h"
#include "engine/plan/PartPlan.h"
#include "storage/ProjectFile.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <set>

namespace {

const QString Finished = QStringLiteral("Download fertiggestellt");

} // namespace

class CombinedFaultsTest : public EngineFixture {
protected:
    // Serves `body` so that nobody tells its size: a chunked probe, ranges "bytes a-b/*", 416s
    // "bytes */*". `body` must outlive the serving.
    void serveWithoutSize(const QByteArray &body) {
        ResourceOptions chunked;
        chunked.chunked = true;
        serve(body, chunked);
        server.setHandler([&body](const RecordedRequest &r) -> std::optional<QByteArray> {
            if (rangeStart(r) < 0)
                return std::nullopt;
            return rangeReply(r, body, "*", "*");
        });
    }
    // Starts a download, stops it once `parts` parts are complete and restarts the program.
    void stopAfter(int parts) {
        server.setThrottle(2000000);
        clickStart();
        ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= parts; }));
        clickStop();
        ASSERT_TRUE(waitForState(WindowState::Stopped)) << view.overallStatus.toStdString();
        server.setThrottle(0);
        restart();
    }
    // The parts (from 1) the job file names complete.
    std::set<int> recordedComplete() const {
        std::set<int> parts;
        const auto record = readJobFile(partFolder());
        if (record && record->complete) {
            for (const auto &entry : *record->complete)
                parts.insert(entry.first + 1);
        }
        return parts;
    }
    // The parts (from 1) whose whole range was asked for since request `from`.
    std::set<int> partsFetchedSince(std::size_t from) const {
        std::set<int> parts;
        const auto requests = server.requests();
        for (auto r = requests.begin() + qsizetype(from); r != requests.end(); ++r) {
            if (isPartRequest(*r))
                parts.insert(int(rangeStart(*r) / MB) + 1);
        }
        return parts;
    }
    // Both records as a job of 1 MB parts leaves them, with `complete` named in the job file and
    // line 5 at `firstIncomplete`.
    void writeRecords(const QString &url, int partCount, const ResourceIdentity &identity,
                      std::map<int, PartDigest> complete, int firstIncomplete) {
        QDir().mkpath(partFolder());
        JobRecord record;
        record.outputFile = recordedOutputOf(outputFile());
        record.url = url;
        record.partSizeMB = 1;
        record.partCount = partCount;
        record.identity = identity;
        record.complete = std::move(complete);
        writeJobFile(partFolder(), record);
        ProjectFileData data;
        data.entries = view.jobEntries;
        data.entries.url = url;
        data.partsHandedOut = firstIncomplete;
        data.partCount = partCount;
        data.partSizeMB = 1;
        writeProjectFile(projectFile(), data);
    }
    QString partFile(int number) const {
        return partFolder() + QStringLiteral("/") + QString::number(number);
    }
};

// Nobody tells the size ("bytes a-b/*"): the plan grows part by part, and a stop must not leave a
// record that a resume takes for the plan's end. The resume goes on where the parts are, fetches
// none of the complete ones again, and ends with the whole file.
TEST_F(CombinedFaultsTest, APlanWithoutASizeThatWasStoppedResumesToTheWholeFile) {
    const QByteArray body = randomBytes(6 * MB, 101);
    serveWithoutSize(body);
    stopAfter(3);
    const std::set<int> complete = recordedComplete();
    ASSERT_GE(complete.size(), 3u);

    const auto before = server.requests().size();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, Finished) << view.overallHistory.join("|").toStdString();
    EXPECT_TRUE(output() == body);
    for (const int part : partsFetchedSince(before))
        EXPECT_FALSE(complete.count(part)) << "complete part " << part << " fetched again";
}

// A crash a moment after parts finished: the job file names fewer parts than the folder holds,
// and the complete parts' file names the others, as each was put on disk. A resume keeps every
// recorded part and fetches only what no record names (a part in transfer, whole or not); with
// every part recorded it joins without asking the server at all, also when the server is gone.
TEST_F(CombinedFaultsTest, PartsRecordedAfterTheJobFileAreKept) {
    const QByteArray body = randomBytes(5 * MB, 102);
    const struct {
        const char *what;
        bool serverGone;
        int journaled; // parts 2.. that the complete parts' file names
        qint64 lastPartOnDisk;
        std::set<int> fetched;
    } cases[] = {
        {"every part recorded", false, 4, MB, {}},
        {"every part recorded, the server gone", true, 4, MB, {}},
        {"the last part cut off in transfer", false, 3, MB / 3, {5}},
        {"the last part whole but never recorded", false, 3, MB, {5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
        const QString url =
            c.serverGone ? QStringLiteral("http://127.0.0.1:1/file") : server.url("/file");
        QDir().mkpath(partFolder());
        for (int k = 1; k <= 5; ++k)
            dir.write(QStringLiteral("out.tmp/%1").arg(k),
                      body.mid((k - 1) * MB, k == 5 ? c.lastPartOnDisk : MB));
        writeRecords(url, 5, {5 * MB, ResourceOptions::etagOf(1), {}},
                     {{0, *PartDigest::of(partFile(1))}}, 1);
        for (int k = 2; k <= 1 + c.journaled; ++k)
            appendCompletePart(partFolder(), k - 1, *PartDigest::of(partFile(k)));
        view.jobEntries.url = url;
        restart();
        const auto before = server.requests().size();
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.errors.join("|").toStdString();
        EXPECT_TRUE(output() == body);
        EXPECT_EQ(partsFetchedSince(before), c.fetched);
        QFile::remove(outputFile());
        view.errors.clear();
    }
}

// Nothing of the job is on disk any more (the folder emptied by hand, or the validators changed
// before the first part was complete): one resume makes the plan anew from the file the server
// holds now and ends with it, instead of refusing again and again.
TEST_F(CombinedFaultsTest, AResumeWithNothingOnDiskGoesOnFromTheServersFile) {
    const QByteArray body = randomBytes(4 * MB, 103);
    {
        SCOPED_TRACE("the folder emptied");
        serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
        stopAfter(2);
        for (int k = 1; k <= 4; ++k)
            QFile::remove(partFile(k));
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.errors.join("|").toStdString();
        EXPECT_TRUE(output() == body);
        QFile::remove(outputFile());
    }
    {
        SCOPED_TRACE("the validators changed before anything was complete");
        const QByteArray now = randomBytes(3 * MB + 5, 104);
        serve(now, ResourceOptions::versioned(2, ResourceOptions::Validators::ETag));
        writeRecords(server.url("/file"), 4, {4 * MB, ResourceOptions::etagOf(1), {}}, {}, 0);
        restart();
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.errors.join("|").toStdString();
        EXPECT_TRUE(output() == now);
    }
}

// A part damaged on this disk after the stop, its length unchanged: the checksum the record keeps
// tells it from a file changed on the server, and it is fetched again before it is joined, also
// where the resume's look would sample it.
TEST_F(CombinedFaultsTest, APartDamagedOnDiskAfterAResumeIsFetchedAgain) {
    const QByteArray body = randomBytes(4 * MB, 105);
    const struct {
        const char *what;
        int part;
        qint64 at;
    } cases[] = {
        {"in the middle of the first part", 1, MB / 2},
        {"where the resume's look samples the last complete part", 2, MB - 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
        stopAfter(2);
        QFile part(partFile(c.part));
        ASSERT_TRUE(part.open(QIODevice::ReadWrite));
        part.seek(c.at);
        part.write("?");
        part.close();

        const auto before = server.requests().size();
        view.overallHistory.clear();
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString()
                                  << view.errors.join("|").toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(output() == body);
        EXPECT_TRUE(partsFetchedSince(before).count(c.part));
        QFile::remove(outputFile());
        view.errors.clear();
        restart();
    }
}

// The window closes while the resume's look waits for the server: nothing of the resume goes on
// after the close, and its records stay as they were.
TEST_F(CombinedFaultsTest, ACloseWhileTheResumesLookWaitsResumesNothing) {
    const QByteArray body = randomBytes(4 * MB, 106);
    serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
    stopAfter(2);
    const QByteArray recorded = dir.read(QStringLiteral("out.bin.pfg"));
    std::atomic<bool> lookArrived{false};
    server.setRequestHook([&](const RecordedRequest &r) {
        if (rangeStart(r) >= 0 && !isPartRequest(r))
            lookArrived.store(true);
    });
    server.setFaults([](const RecordedRequest &r, int) {
        return rangeStart(r) >= 0 && !isPartRequest(r) ? TestHttpServer::Fault::Silence
                                                       : TestHttpServer::Fault::None;
    });
    bool closed = false;
    view.whileProbing = [&] {
        if (lookArrived.load() && !std::exchange(closed, true))
            engine->windowClosing();
    };
    clickProjectLoad(projectFile());
    EXPECT_TRUE(closed);
    EXPECT_EQ(engine->phase(), JobPhase::Phase::Closed);
    EXPECT_NE(view.state, WindowState::Running);
    EXPECT_EQ(dir.read(QStringLiteral("out.bin.pfg")), recorded);
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
}

// A record of a plan whose end nobody confirmed (no size told) whose every part is complete: the
// file may go on past them, so the resume asks past them instead of joining what it has; a part
// that ended short says where the file seemed to end, which a look confirms before the join.
TEST_F(CombinedFaultsTest, AResumeOfAPlanWithoutASizeNeverJoinsBeforeItsEndIsConfirmed) {
    const struct {
        const char *what;
        qint64 fileBytes;
        QList<qint64> complete; // the recorded parts' lengths
        int planParts;          // how far the plan had grown
    } cases[] = {
        {"one whole part recorded, the file goes on", 2 * MB + 300000, {MB}, 1},
        {"a short last part recorded, the end not confirmed", MB + 300000, {MB, 300000}, 2},
        {"a short part recorded inside a plan grown past it", MB + 300000, {MB, 300000}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray body = randomBytes(c.fileBytes, 107);
        serveWithoutSize(body);
        QDir().mkpath(partFolder());
        std::map<int, PartDigest> complete;
        for (int k = 0; k < c.complete.size(); ++k) {
            dir.write(QStringLiteral("out.tmp/%1").arg(k + 1), body.mid(k * MB, c.complete[k]));
            complete.emplace(k, *PartDigest::of(partFile(k + 1)));
        }
        writeRecords(server.url("/file"), c.planParts, {}, complete, int(c.complete.size()));
        restart();
        const auto before = server.requests().size();
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(output() == body) << output().size() << " of " << body.size() << " bytes";
        for (const int part : partsFetchedSince(before))
            EXPECT_GT(part, c.complete.size()) << "complete part " << part << " fetched again";
        QFile::remove(outputFile());
        server.setHandler({});
    }
}

// A cluster whose nodes each send their own ETag, and a stop once the download took both values
// for the file: the record keeps them, and the resume goes on with both instead of learning them
// anew from answers it refuses meanwhile.
TEST_F(CombinedFaultsTest, AClustersValidatorsTakenForTheFileOutliveAStop) {
    const QByteArray body = randomBytes(8 * MB, 108);
    serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
    std::atomic<int> answers{0};
    server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (rangeStart(r) < 0)
            return std::nullopt;
        const int node = answers.fetch_add(1) % 2 + 1;
        return rangeReply(r, body, QByteArray::number(body.size()), QByteArray::number(body.size()),
                          "ETag: " + ResourceOptions::etagOf(node) + "\r\n");
    });
    server.setThrottle(4000000);
    clickStart();
    ASSERT_TRUE(waitFor([&] {
        const auto record = readJobFile(partFolder());
        return record && record->accepted.etags.contains(ResourceOptions::etagOf(2));
    }));
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped)) << view.overallStatus.toStdString();
    server.setThrottle(0);
    restart();
    view.overallHistory.clear();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, Finished) << view.overallHistory.join("|").toStdString();
    EXPECT_TRUE(output() == body);
    EXPECT_TRUE(view.overallHistory.filter(QStringLiteral("nicht mehr verglichen")).isEmpty())
        << "the resume learnt the cluster's values again";
}

// A plan without a size whose last part ended short, resumed while the server is gone: the look
// that would confirm the end reaches nobody, and the stop says that no path brings anything, not
// that the server's answers do not fit the file. With the server back, the next resume completes.
TEST_F(CombinedFaultsTest, AnEndNoLookCanReachStopsForThePathsNotTheAnswers) {
    const QByteArray body = randomBytes(MB + 300000, 109);
    serveWithoutSize(body);
    QDir().mkpath(partFolder());
    dir.write(QStringLiteral("out.tmp/1"), body.left(MB));
    dir.write(QStringLiteral("out.tmp/2"), body.mid(MB));
    const QString gone = QStringLiteral("http://127.0.0.1:1/file");
    writeRecords(gone, 2, {},
                 {{0, *PartDigest::of(partFile(1))}, {1, *PartDigest::of(partFile(2))}}, 2);
    view.jobEntries.url = gone;
    restart();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Downloads abgebrochen: Kein Netzweg liefert mehr "
                                                 "Daten. Später weiter mit \"Projekt laden\"."))
        << view.overallHistory.join("|").toStdString();
    EXPECT_TRUE(QFileInfo::exists(partFile(1)) && QFileInfo::exists(partFile(2)));
}
