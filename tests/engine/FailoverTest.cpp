#include "engine/EngineFixture.h"
#include "storage/ProjectFile.h"
#include "support/TestSizes.h"

#include <QFileInfo>
#include <QTcpServer>
#include <atomic>
#include <memory>
#include <set>

namespace {

// A loopback port on which nothing listens.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class FailoverTest : public EngineFixture {
protected:
    // Slot `slot` goes through a proxy on a port where nothing listens.
    void deadProxyOn(int slot) {
        (slot == 1 ? settings.ProxyServer1 : settings.ProxyServer2) = QStringLiteral("127.0.0.1");
        (slot == 1 ? settings.ProxyPort1 : settings.ProxyPort2) = closedPort();
    }
    // The slot's line says that its path rests after its second failure in a row.
    // The slot's path rests for the second time or later: a rest of two seconds or more, which
    // its line shows for longer than a moment while it counts down.
    bool restsTheSecondTime(int slot) const {
        const QString &line = view.slotStatus[slot - 1];
        return line.contains(QStringLiteral("nächster Versuch in")) &&
               line.contains(QStringLiteral(" Sekunden"));
    }
    int partRequests(const TestHttpServer &s) const {
        int parts = 0;
        for (const auto &r : s.requests())
            parts += r.header("Range") ? 1 : 0;
        return parts;
    }
};

TEST_F(FailoverTest, ADeadProxyOnSlot1LeavesTheDownloadToSlot2) {
    deadProxyOn(1);
    const QByteArray body = randomBytes(8 * MB + 17, 21);
    serve(body);
    server.setThrottle(4000000);

    clickStart();
    // While slot 1's path rests its line says why and for how long.
    ASSERT_TRUE(waitFor([&] {
        return view.slotStatus[0].startsWith(
            QStringLiteral("Netzweg gestört (Verbindung abgelehnt), nächster Versuch in "));
    })) << view.slotStatus[0].toStdString();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_EQ(output(), body);
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
    // Every part arrived directly, over slot 2; the job ended with both lines idle.
    EXPECT_EQ(partRequests(server), 9);
    EXPECT_EQ(view.slotStatus[0], QStringLiteral("Keine Aktion"));
    EXPECT_EQ(view.slotStatus[1], QStringLiteral("Keine Aktion"));
}

// The live path asks for a pause longer than the dead path's rest and breaks off once: the part
// waits for it instead of giving up on the dead one.
TEST_F(FailoverTest, OneDeadPathNeverEndsTheJobWhileTheOtherPausesAndBreaksOff) {
    deadProxyOn(1);
    const QByteArray body = randomBytes(3 * MB + 5, 24);
    serve(body);
    auto rangeRequests = std::make_shared<std::atomic<int>>(0);
    server.setHandler([rangeRequests](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (r.header("Range") && rangeRequests->fetch_add(1) == 0)
            return QByteArray("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 3\r\n"
                              "Content-Length: 0\r\n\r\n");
        return std::nullopt;
    });
    server.setFaults([rangeRequests](const RecordedRequest &r, int) {
        return r.header("Range") && rangeRequests->load() == 2 ? TestHttpServer::Fault::CloseMidBody
                                                               : TestHttpServer::Fault::None;
    });

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle, 60000)) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_EQ(output(), body);
}

TEST_F(FailoverTest, BothPathsDownForAWhileThenBackCompleteTheDownload) {
    deadProxyOn(1);
    deadProxyOn(2);
    const QByteArray body = randomBytes(4 * MB, 25);
    serve(body);

    clickStart();
    // Both paths failed twice in a row; then both proxies come up where nothing listened. Each
    // slot's line says so for a moment only, and not at the same moment as the other's.
    bool rested[2] = {false, false};
    ASSERT_TRUE(waitFor(
        [&] {
            for (int slot = 1; slot <= 2; ++slot)
                rested[slot - 1] = rested[slot - 1] || restsTheSecondTime(slot);
            return rested[0] && rested[1];
        },
        20000));
    const auto proxy1 = TestHttpServer::proxy(quint16(settings.ProxyPort1));
    const auto proxy2 = TestHttpServer::proxy(quint16(settings.ProxyPort2));
    ASSERT_TRUE(waitForState(WindowState::Idle, 60000)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
    EXPECT_GE(proxy1->requests().size(), 1u);
}

TEST_F(FailoverTest, AProxyThatComesUpLaterCarriesPartsAgain) {
    deadProxyOn(1);
    const QByteArray body = randomBytes(16 * MB + 5, 23);
    serve(body);
    server.setThrottle(2000000);

    clickStart();
    // Slot 1 fails twice; then its proxy starts where nothing listened.
    ASSERT_TRUE(waitFor([&] { return restsTheSecondTime(1); }, 20000));
    const auto proxy1 = TestHttpServer::proxy(quint16(settings.ProxyPort1));
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
    // Once its rest was over, slot 1 took parts again and fetched them through its proxy.
    EXPECT_GE(proxy1->requests().size(), 2u);
}

TEST_F(FailoverTest, NoByteOverEitherPathForTheGiveUpTimeStopsTheJobResumably) {
    giveUpMs = 3000;
    restart();
    serve(randomBytes(3 * MB, 22));
    server.setFaults([](const RecordedRequest &r, int) {
        return r.header("Range") ? TestHttpServer::Fault::Status503 : TestHttpServer::Fault::None;
    });

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Stopped, 20000)) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Downloads abgebrochen: Kein Netzweg liefert mehr Daten. Später "
                             "weiter mit \"Projekt laden\"."));
    EXPECT_EQ(view.overallDetails,
              QStringLiteral("Über keinen der beiden Netzwege kam seit 3 Sekunden ein Byte an; "
                             "mit \"Projekt laden\" geht es später weiter"));
    EXPECT_EQ(projectResumeIndex(), 0);
    EXPECT_EQ(view.slotStatus[0], QStringLiteral("Keine Aktion"));
    EXPECT_EQ(view.slotStatus[1], QStringLiteral("Keine Aktion"));
    // Both paths were tried, more than the old three attempts.
    std::set<QByteArray> agents;
    for (const auto &r : server.requests())
        if (r.header("Range"))
            agents.insert(*r.header("User-Agent"));
    EXPECT_EQ(agents.size(), 2u);

    // Once the origin is back, the project file resumes the download.
    server.setFaults([](const RecordedRequest &, int) { return TestHttpServer::Fault::None; });
    restart();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output().size(), 3 * MB);
}
