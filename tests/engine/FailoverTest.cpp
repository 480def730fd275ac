#include "engine/EngineFixture.h"
#include "storage/ProjectFile.h"

#include <QFileInfo>
#include <QTcpServer>

namespace {

constexpr qint64 MB = 1000000;

// A loopback port on which nothing listens.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class FailoverTest : public EngineFixture {
protected:
    // Slot 1 goes through a proxy on a port where nothing listens.
    void deadProxyOnSlot1() {
        settings.ProxyServer1 = QStringLiteral("127.0.0.1");
        settings.ProxyPort1 = closedPort();
    }
};

TEST_F(FailoverTest, ADeadProxyOnSlot1LeavesTheDownloadToSlot2) {
    deadProxyOnSlot1();
    const QByteArray body = randomBytes(8 * MB + 17, 21);
    serve(body);
    server.setThrottle(4000000);

    clickStart();
    // While slot 1's path rests its line says why and for how long.
    ASSERT_TRUE(waitFor([&] {
        return view.slotStatus[0].startsWith(QStringLiteral("Pfad gestört (Verbindung abgelehnt), "
                                                            "nächster Versuch in "));
    })) << view.slotStatus[0].toStdString();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_EQ(output(), body);
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
    // Every part arrived directly, over slot 2; the job ended with both lines idle.
    int parts = 0;
    for (const auto &r : server.requests())
        parts += r.header("Range") ? 1 : 0;
    EXPECT_EQ(parts, 9);
    EXPECT_EQ(view.slotStatus[0], QStringLiteral("Keine Aktion"));
    EXPECT_EQ(view.slotStatus[1], QStringLiteral("Keine Aktion"));
}

TEST_F(FailoverTest, AProxyThatComesUpLaterCarriesPartsAgain) {
    deadProxyOnSlot1();
    const QByteArray body = randomBytes(16 * MB + 5, 23);
    serve(body);
    server.setThrottle(2000000);

    clickStart();
    // Slot 1 fails and rests; a little later its proxy starts where nothing listened.
    ASSERT_TRUE(waitFor([&] { return view.slotStatus[0].startsWith(QStringLiteral("Pfad")); }));
    waitFor([] { return false; }, 1500);
    const auto proxy1 = TestHttpServer::proxy(quint16(settings.ProxyPort1));
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
    // Once its rest was over, slot 1 took parts again and fetched them through its proxy.
    EXPECT_GE(proxy1->requests().size(), 2u);
}

TEST_F(FailoverTest, AnOriginAnswering503ToEveryPartStopsTheJobResumably) {
    serve(randomBytes(3 * MB, 22));
    server.setFaults([](const RecordedRequest &r, int) {
        return r.header("Range") ? TestHttpServer::Fault::Status503 : TestHttpServer::Fault::None;
    });

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Stopped, 20000)) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Downloads abgebrochen: Teil 1 konnte nach 3 Versuchen nicht "
                             "geladen werden (HTTP/1.1 503 Service Unavailable)"));
    EXPECT_EQ(projectResumeIndex(), 0);
    EXPECT_EQ(view.slotStatus[0], QStringLiteral("Keine Aktion"));
    EXPECT_EQ(view.slotStatus[1], QStringLiteral("Keine Aktion"));

    // Both paths were tried.
    std::vector<RecordedRequest> parts;
    for (const auto &r : server.requests())
        if (r.header("Range"))
            parts.push_back(r);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NE(parts[0].header("User-Agent"), parts[1].header("User-Agent"));

    // Once the origin is back, the project file resumes the download.
    server.setFaults([](const RecordedRequest &, int) { return TestHttpServer::Fault::None; });
    restart();
    clickProjectLoad(projectFile());
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output().size(), 3 * MB);
}
