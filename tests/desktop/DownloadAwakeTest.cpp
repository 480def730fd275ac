/*
 * Runs whole downloads against the test server while a desktop session listens to the engine's job
 * signals. One test puts the session on a private D-Bus and compares what arrives there with the
 * download's progress; the other gives it no bus and expects the download itself to be unaffected.
 */
#include "desktop/DesktopSession.h"
#include "engine/EngineFixture.h"
#include "support/DesktopRecorder.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"

#include <QFileInfo>

// A whole download through the engine, its reports wired to the desktop as the window wires them.
class DownloadAwakeTest : public EngineFixture {
protected:
    // Call this before clickStart(): Qt does not replay signals, so a session connected later
    // would miss the job's first reports.
    void connectDesktop(DesktopBuses buses) {
        session = std::make_unique<DesktopSession>(std::move(buses), [] { return false; });
        QObject::connect(engine.get(), &DownloadEngine::jobActive, session.get(),
                         &DesktopSession::jobActive);
        QObject::connect(engine.get(), &DownloadEngine::jobEnded, session.get(),
                         &DesktopSession::jobEnded);
    }

    // Declared in the derived class, so it is destroyed before the fixture's engine, and its
    // connections go with it.
    std::unique_ptr<DesktopSession> session;
};

TEST_F(DownloadAwakeTest, ADownloadHoldsOneInhibitionFromItsFirstByteToItsEnd) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection app = bus.connect(QStringLiteral("zelvane"));
    DesktopRecorder recorder(bus.connect(QStringLiteral("desktop")));
    // No connection is registered under this name, so Qt returns a disconnected one and only the
    // private bus carries messages.
    connectDesktop({app, QDBusConnection(QStringLiteral("no-system-bus"))});
    const QByteArray body = randomBytes(2500000, 11);
    serve(body);
    // Slow enough that the job lasts several ticks.
    server.setThrottle(1000000);

    clickStart();
    ASSERT_TRUE(waitFor([&] { return recorder.held() == 1; }));
    EXPECT_EQ(view.state, WindowState::Running);
    // A single request could be just the probe; a second one shows that the transfer of parts has
    // begun.
    EXPECT_GT(server.requests().size(), 1u) << "held before a part was asked for";
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);

    // The window can be idle while the release and the notification are still crossing the bus,
    // hence the waits.
    ASSERT_TRUE(waitFor([&] { return recorder.held() == 0; }));
    ASSERT_TRUE(waitFor([&] { return recorder.notifications.size() == 1; }));
    ASSERT_TRUE(recorder.sync(app));
    // held() went from 1 back to 0, but this list keeps released entries, so a second inhibition
    // taken during the job would show here.
    EXPECT_EQ(recorder.inhibitions.size(), 1);
    EXPECT_EQ(recorder.inhibitions[0].reason, QStringLiteral("Zelvane lädt out.bin herunter"));
    EXPECT_EQ(recorder.notifications[0].summary, QStringLiteral("Download fertiggestellt"));
    EXPECT_EQ(recorder.notifications[0].body, QStringLiteral("out.bin"));
    // Must stop the test when empty, because last() needs an element.
    ASSERT_FALSE(recorder.launcherUpdates.isEmpty());
    EXPECT_FALSE(recorder.launcherUpdates.last()
                     .properties.value(QStringLiteral("progress-visible"))
                     .toBool());
}

TEST_F(DownloadAwakeTest, WithoutAnyBusTheDownloadCompletesAsBefore) {
    // The signals stay connected here, so the session's handlers run with no bus behind them.
    connectDesktop(DesktopBuses::none());
    const QByteArray body = randomBytes(2500000, 12);
    serve(body);

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
    EXPECT_EQ(output(), body);
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
}
