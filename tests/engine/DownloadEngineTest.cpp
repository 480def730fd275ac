#include "engine/EngineFixture.h"
#include "engine/disk/JobFile.h"
#include "storage/ProjectFile.h"
#include "support/QtPrinters.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <chrono>

using namespace std::chrono_literals;

namespace {

std::vector<RecordedRequest> partRequests(const std::vector<RecordedRequest> &all) {
    std::vector<RecordedRequest> parts;
    for (const auto &r : all)
        if (r.header("Range"))
            parts.push_back(r);
    return parts;
}

} // namespace

class DownloadEngineTest : public EngineFixture {};

TEST_F(DownloadEngineTest, DownloadsOverBothSlotsToAByteIdenticalFile) {
    const QByteArray body = randomBytes(2500000, 7);
    serve(body);
    server.setBasicAuth("anna", "geheim");
    // Slow enough that slot 1 is still busy, by a whole tick, when the second part is handed out.
    server.setThrottle(700000);
    view.jobEntries.user = QStringLiteral("anna");
    view.jobEntries.password = QStringLiteral("geheim");

    clickStart();
    EXPECT_EQ(view.state, WindowState::Running);
    // A settings change during the download is for the next one: the ranges stay as planned.
    settings.PartSizeMB = 7;
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();

    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
    EXPECT_EQ(output(), body);
    EXPECT_FALSE(QFileInfo::exists(partFolder()));
    EXPECT_FALSE(QFileInfo::exists(projectFile()));
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_EQ(view.overallHistory.first(), QStringLiteral("Starte Threads..."));
    EXPECT_TRUE(view.overallHistory.contains(QStringLiteral("0 von 3 Teile fertiggestellt")));
    EXPECT_TRUE(view.overallHistory.contains(QStringLiteral("3 von 3 Teile fertiggestellt")));
    EXPECT_TRUE(view.overallHistory.contains(QStringLiteral("Füge Teile zusammen...")));
    EXPECT_EQ(view.slotStatus[0], QStringLiteral("Keine Aktion"));
    EXPECT_EQ(view.slotStatus[1], QStringLiteral("Keine Aktion"));

    const auto all = server.requests();
    ASSERT_FALSE(all.empty());
    EXPECT_FALSE(all.front().header("Range"));
    EXPECT_EQ(all.front().header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    for (const auto &r : all)
        EXPECT_EQ(r.header("Authorization"), "Basic YW5uYTpnZWhlaW0=");

    const auto parts = partRequests(all);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].header("Range"), "bytes=0-999999");
    EXPECT_EQ(parts[0].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library, Thread 1)");
    EXPECT_EQ(parts[1].header("Range"), "bytes=1000000-1999999");
    EXPECT_EQ(parts[1].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library, Thread 2)");
    EXPECT_EQ(parts[2].header("Range"), "bytes=2000000-2999999");
}

// A progress report becomes a text only once its slot's line could take the last one: while
// the lines hold their texts the bytes keep coming on both slots, and none of their reports
// makes a text; a line that holds its text holds up no other slot's.
TEST_F(DownloadEngineTest, TheNextProgressTextWaitsForItsLineNotTheTransferOrTheOtherSlot) {
    const QByteArray body = randomBytes(4000000, 11);
    serve(body);
    server.setThrottle(1000000);
    settings.PartSizeMB = 2;
    view.holdProgress = true;

    clickStart();
    ASSERT_TRUE(waitFor([&] { return view.progressTexts[0] == 1 && view.progressTexts[1] == 1; }));
    ASSERT_TRUE(waitFor([&] {
        return QFileInfo(partFolder() + QStringLiteral("/1")).size() >= 300000 &&
               QFileInfo(partFolder() + QStringLiteral("/2")).size() >= 300000;
    }));
    EXPECT_EQ(view.progressTexts[0], 1);
    EXPECT_EQ(view.progressTexts[1], 1);
    view.releaseProgress();
    ASSERT_TRUE(waitFor([&] { return view.progressTexts[0] >= 3 && view.progressTexts[1] >= 3; }));
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
}

TEST_F(DownloadEngineTest, EachSlotGoesThroughItsOwnProxy) {
    const auto proxy1 = TestHttpServer::proxy();
    const auto proxy2 = TestHttpServer::proxy();
    settings.ProxyServer1 = settings.ProxyServer2 = QStringLiteral("127.0.0.1");
    settings.ProxyPort1 = proxy1->port();
    settings.ProxyPort2 = proxy2->port();
    const QByteArray body = randomBytes(4 * MB, 3);
    serve(body);
    server.setThrottle(1500000);

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle));
    EXPECT_EQ(output(), body);

    const QByteArray absolute = server.url("/file").toLatin1();
    const struct {
        const TestHttpServer &proxy;
        QByteArray agent;
    } paths[] = {{*proxy1, "Mozilla/3.0 (compatible; Indy Library, Thread 1)"},
                 {*proxy2, "Mozilla/3.0 (compatible; Indy Library, Thread 2)"}};
    for (const auto &path : paths) {
        const auto requests = path.proxy.requests();
        EXPECT_FALSE(requests.empty());
        for (const auto &r : requests) {
            EXPECT_EQ(r.target, absolute);
            EXPECT_EQ(r.header("User-Agent"), path.agent);
            EXPECT_FALSE(r.header("Authorization"));
        }
    }
    EXPECT_EQ(proxy1->requests().size() + proxy2->requests().size(), 4u);
    // The probe never uses a proxy.
    EXPECT_EQ(partRequests(server.requests()).size() + 1, server.requests().size());
}

TEST_F(DownloadEngineTest, APartThatFailsIsFetchedAgainAndNotCountedTwice) {
    const QByteArray body = randomBytes(3 * MB, 5);
    serve(body);
    bool failed = false;
    server.setFaults([&failed](const RecordedRequest &r, int) {
        if (!failed && r.header("Range") == "bytes=1000000-1999999") {
            failed = true;
            return TestHttpServer::Fault::CloseMidBody;
        }
        return TestHttpServer::Fault::None;
    });

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle))
        << view.overallHistory.join("|").toStdString() << view.errors.join("|").toStdString()
        << view.slotStatus[0].toStdString() << view.slotStatus[1].toStdString();
    EXPECT_TRUE(failed);
    EXPECT_EQ(output(), body);
    EXPECT_EQ(engine->finishedParts(), 3);
    EXPECT_EQ(partRequests(server.requests()).size(), 4u);
}

TEST_F(DownloadEngineTest, AServerWithoutRangesSendsTheFileInOnePiece) {
    ResourceOptions noRanges;
    noRanges.honourRanges = false;
    const QByteArray body = randomBytes(3 * MB, 1);
    serve(body, noRanges);
    clickStart();
    ASSERT_TRUE(waitFor([&] {
        return view.overallStatus.startsWith(
            QStringLiteral("Der Server liefert keine Teilbereiche: die Datei kommt in einem Stück "
                           "über Downloadthread "));
    })) << view.overallStatus.toStdString();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
    EXPECT_EQ(output(), body);
    EXPECT_FALSE(QFileInfo::exists(partFolder()));
    EXPECT_FALSE(QFileInfo::exists(projectFile()));
}

TEST_F(DownloadEngineTest, AResourceWithoutASizeDownloadsWithAndWithoutRanges) {
    // The probe learns no size: the plan starts with one part. A server with ranges tells the
    // size in its first 206 and the plan grows; one without answers with the whole resource.
    settings.PartSizeMB = 1;
    const QByteArray body = randomBytes(2500000, 3);
    for (const bool ranges : {true, false}) {
        ResourceOptions options;
        options.chunked = true;
        options.honourRanges = ranges;
        serve(body, options);
        clickStart();
        ASSERT_TRUE(waitForState(WindowState::Idle))
            << view.overallHistory.join("|").toStdString() << view.errors.join("|").toStdString();
        EXPECT_EQ(output(), body) << "ranges " << ranges;
        EXPECT_EQ(engine->parts().partCount(), ranges ? 3 : 1);
        EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
        QFile::remove(outputFile());
    }
}

// A plan made without a size grows with the first answer, and both records follow it: a later
// discard or resume knows every part.
TEST_F(DownloadEngineTest, BothRecordsFollowAPlanThatGrows) {
    ResourceOptions chunked;
    chunked.chunked = true;
    serve(randomBytes(2500000, 13), chunked);
    server.setThrottle(1000000);
    clickStart();
    ASSERT_TRUE(waitFor([&] { return engine->parts().partCount() == 3; }));
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    const auto record = readJobFile(partFolder());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->partCount, 3);
    ProjectFileData data;
    readProjectFile(projectFile(), data);
    EXPECT_EQ(data.partCount, 3);
}

// One engine for every row, as in one program: a start that fails must leave the output free
// for the next one, and no folder it made.
TEST_F(DownloadEngineTest, AStartThatFailsLeavesNothingAndTheNextStartOfTheOutputWorks) {
    const QByteArray body = randomBytes(2 * MB, 17);
    serve(body);
    server.setHandler([](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (r.target == "/missing")
            return QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nweg damit");
        if (r.target == "/empty")
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        return std::nullopt;
    });
    const struct {
        QString url;
        QString error;
        // The part folder was there before the start: it stays, only its lock goes.
        bool folderBefore;
    } cases[] = {
        {server.url("/missing"), QStringLiteral("HTTP/1.1 404 Not Found."), false},
        {server.url("/missing"), QStringLiteral("HTTP/1.1 404 Not Found."), true},
        {server.url("/empty"),
         QStringLiteral(
             "Der Server hat eine leere Datei gemeldet; es gibt nichts herunterzuladen."),
         false},
        {server.url("/empty"),
         QStringLiteral(
             "Der Server hat eine leere Datei gemeldet; es gibt nichts herunterzuladen."),
         true},
        {QStringLiteral("https://127.0.0.1/x"), QString(), false},
        {QStringLiteral("http://127.0.0.1:1/x"), QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        view.errors.clear();
        if (c.folderBefore)
            QDir().mkdir(partFolder());
        view.jobEntries.url = c.url;
        clickStart();
        ASSERT_EQ(view.errors.size(), 1) << view.errors.join("|").toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_EQ(view.errors.first(), c.error);
        }
        EXPECT_EQ(view.state, WindowState::Running);
        EXPECT_TRUE(view.stopEnabled);
        EXPECT_FALSE(QFileInfo::exists(projectFile()));
        EXPECT_EQ(QFileInfo::exists(partFolder()), c.folderBefore);

        // The one way on is the stop. Without a plan there is nothing to resume: no project
        // file, and a new start is possible at once.
        clickStop();
        EXPECT_TRUE(waitForState(WindowState::Idle, 5000));
        EXPECT_EQ(view.overallStatus, QStringLiteral("Downloads abgebrochen"));
        EXPECT_FALSE(QFileInfo::exists(projectFile()));
        QDir(partFolder()).removeRecursively();
    }

    view.errors.clear();
    view.jobEntries.url = server.url("/file");
    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.errors.join("|").toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_EQ(output(), body);
}

// "Download beenden" while a silent server holds the probe ends the probe at once and leads
// where a failed probe leads.
TEST_F(DownloadEngineTest, AStopDuringASilentProbeEndsItAtOnce) {
    serve(randomBytes(MB, 2));
    server.setFaults([](const RecordedRequest &, int) { return TestHttpServer::Fault::Silence; });
    bool clicked = false;
    view.whileProbing = [&] {
        if (!clicked && !server.requests().empty()) {
            clicked = true;
            clickStop();
        }
    };
    QElapsedTimer probing;
    probing.start();
    clickStart();
    // The head may take 10 s here: a stop that waited for it would show.
    EXPECT_LT(probing.elapsed(), 5000);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
    EXPECT_FALSE(view.stopEnabled);
    ASSERT_TRUE(waitForState(WindowState::Idle, 5000));
    EXPECT_EQ(view.overallStatus, QStringLiteral("Downloads abgebrochen"));
    EXPECT_FALSE(QFileInfo::exists(projectFile()));
    EXPECT_FALSE(QFileInfo::exists(partFolder()));
}

// A server without ranges sends the whole file to each part request: a stop does not wait for
// it, and says that a resume fetches the file from its start, which it then does.
TEST_F(DownloadEngineTest, AStopDuringAWholeFileTransferEndsItAtOnce) {
    ResourceOptions noRanges;
    noRanges.honourRanges = false;
    const QByteArray body = randomBytes(6 * MB, 19);
    serve(body, noRanges);
    // 12 s for the whole file.
    server.setThrottle(500000);
    clickStart();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(partFolder() + QStringLiteral("/1")).size() > 0; }));

    QElapsedTimer stopping;
    stopping.start();
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_EQ(view.overallStatus, QStringLiteral("Downloads abgebrochen"));
    EXPECT_EQ(view.overallDetails, QStringLiteral("Der Server liefert keine Teilbereiche: "
                                                  "\"Projekt laden\" lädt die Datei von vorn."));

    server.setThrottle(0);
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
}

TEST_F(DownloadEngineTest, APartSizeOutsideThePlanIsRefusedBeforeAnythingChanges) {
    serve("abc");
    for (int size : {0, -1, 2148}) {
        settings.PartSizeMB = size;
        view.errors.clear();
        clickStart();
        ASSERT_EQ(view.errors.size(), 1);
        // The range a plan takes, and the one "Konfiguration" offers, where the user mends it.
        EXPECT_EQ(view.errors.first(),
                  QStringLiteral("Die Teilgröße von %1 MB ist ungültig: ein Download braucht eine "
                                 "Teilgröße von 1 bis 2147 MB. Bitte unter \"Konfiguration\" "
                                 "eine Teilgröße von 1 bis 100 MB einstellen.")
                      .arg(size));
        EXPECT_EQ(view.state, WindowState::Idle);
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(DownloadEngineTest, ClosingDuringTransfersEndsPromptlyAndKeepsWrittenParts) {
    serve(randomBytes(6 * MB, 9));
    // 25 s for each part of 1 MB: a close that waited for the transfers would show.
    server.setThrottle(40000);
    clickStart();
    ASSERT_TRUE(waitUntilBothSlotsBusy());
    ASSERT_TRUE(waitFor([&] { return QFileInfo(partFolder() + QStringLiteral("/1")).size() > 0; }));

    QElapsedTimer closing;
    closing.start();
    engine.reset();
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_GT(QFileInfo(partFolder() + QStringLiteral("/1")).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(projectFile()));
}
