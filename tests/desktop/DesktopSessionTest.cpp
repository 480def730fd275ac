#include "desktop/DesktopSession.h"
#include "desktop/SleepInhibitor.h"
#include "support/DesktopRecorder.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

// The program's session on a private bus, with the recording desktop on the same bus.
class DesktopSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        app = bus.connect(QStringLiteral("zelvane"));
        ASSERT_TRUE(app.isConnected());
        recorder = std::make_unique<DesktopRecorder>(bus.connect(QStringLiteral("desktop")));
        DesktopSession::Options options;
        // Both lambdas read the fixture's members at each call, so a test can change the time or
        // the window's state after the session exists.
        options.clock = [this] { return now; };
        options.restLimitMs = RestLimitMs;
        // No connection is opened under the name "no-system-bus", so the second bus is unconnected
        // and these tests cannot fall back on logind.
        session = std::make_unique<DesktopSession>(
            DesktopBuses{app, QDBusConnection(QStringLiteral("no-system-bus"))},
            [this] { return windowActive; }, options);
    }

    static constexpr std::int64_t RestLimitMs = 1000;
    // Declared first and so destroyed last: the session and the recorder are gone before their
    // bus.
    PrivateBus bus;
    // QDBusConnection has no default constructor; SetUp() replaces this unconnected one.
    QDBusConnection app{QStringLiteral("unset")};
    std::unique_ptr<DesktopRecorder> recorder;
    std::unique_ptr<DesktopSession> session;
    std::int64_t now = 0;
    bool windowActive = false;
};

namespace {

// The byte count is a running total, so two ticks with the same number mean that nothing arrived
// between them. A size of -1 stands for an unknown one.
JobActivity tick(qint64 bytes, qint64 complete = 0, qint64 size = -1, bool joining = false) {
    return JobActivity{QStringLiteral("/dl/disk.iso"), bytes, complete, size, joining};
}

} // namespace

// Awake from the first byte; released while both paths rest over the limit, taken again by bytes;
// released at the end.
TEST_F(DesktopSessionTest, RestingPathsReleaseTheInhibitionAndBytesTakeItAgain) {
    session->jobActive(tick(5000)); // the job's first tick: no byte of its own yet
    ASSERT_TRUE(recorder->sync(app));
    EXPECT_TRUE(recorder->inhibitions.isEmpty());

    session->jobActive(tick(5100));
    ASSERT_TRUE(waitFor([&] { return recorder->held() == 1; }));
    EXPECT_EQ(recorder->inhibitions[0].flags, 4u);
    EXPECT_EQ(recorder->inhibitions[0].reason, QStringLiteral("Zelvane lädt disk.iso herunter"));

    now = RestLimitMs; // resting up to the limit keeps it
    session->jobActive(tick(5100));
    // The last byte came at time 0, so 1001 is the first rest longer than the limit of 1000.
    now = RestLimitMs + 1;
    session->jobActive(tick(5100));
    ASSERT_TRUE(waitFor([&] { return recorder->held() == 0; }));

    now += 5000;
    // The total is still 5100, so this tick must not take the inhibition again; the rise to 5200
    // does.
    session->jobActive(tick(5100));
    session->jobActive(tick(5200));
    ASSERT_TRUE(waitFor([&] { return recorder->held() == 1; }));
    // The list keeps released inhibitions too, so its size counts the requests made: one for the
    // first bytes and one after the rest.
    EXPECT_EQ(recorder->inhibitions.size(), 2);

    // The join keeps it although no byte arrives.
    now += 10 * RestLimitMs;
    session->jobActive(tick(5200, 0, -1, true));
    session->jobEnded(JobEnd{QStringLiteral("/dl/disk.iso"), true, false, {}});
    ASSERT_TRUE(waitFor([&] { return recorder->held() == 0; }));
    ASSERT_TRUE(recorder->sync(app));
    // Still two: the joining tick, 10000 ms after the last byte, did not lead to a release and a
    // new request.
    EXPECT_EQ(recorder->inhibitions.size(), 2);
}

TEST_F(DesktopSessionTest, TheEndIsAnnouncedOnlyWhenTheUserIsAwayAndDidNotStopIt) {
    const struct {
        // After the path come whether the download was completed, whether the user stopped it, and
        // the reason for a failure.
        JobEnd end;
        bool windowActive;
        const char *summary; // nullptr: no notification
        const char *body;
    } cases[] = {
        {{"/dl/disk.iso", true, false, {}}, false, "Download fertiggestellt", "disk.iso"},
        {{"/dl/disk.iso", false, false, "Die Datei auf dem Server hat sich geändert"},
         false,
         "Downloads abgebrochen",
         "disk.iso: Die Datei auf dem Server hat sich geändert."},
        {{"/dl/disk.iso", false, true, {}}, false, nullptr, nullptr},
        {{"/dl/disk.iso", true, false, {}}, true, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        // The recorder collects across cases, so each one has to start with an empty list.
        recorder->notifications.clear();
        windowActive = c.windowActive;
        session->jobEnded(c.end);
        // An absent notification can only be judged once the messages already sent have had their
        // chance to arrive.
        ASSERT_TRUE(recorder->sync(app));
        if (!c.summary) {
            EXPECT_TRUE(recorder->notifications.isEmpty()) << c.windowActive;
            continue;
        }
        ASSERT_EQ(recorder->notifications.size(), 1);
        const DesktopRecorder::Notification &n = recorder->notifications[0];
        EXPECT_EQ(n.appName, QStringLiteral("Zelvane"));
        EXPECT_EQ(n.summary, QString::fromUtf8(c.summary));
        EXPECT_EQ(n.body, QString::fromUtf8(c.body));
        // The notification standard reserves the key "default" for a click on the notification
        // itself.
        EXPECT_TRUE(n.actions.contains(QStringLiteral("default")));
    }

    // Its default action brings the window back.
    int raised = 0;
    QObject::connect(session.get(), &DesktopSession::raiseWindow, [&] { ++raised; });
    // The last row of the table left the window active, which would suppress the notification
    // needed here.
    windowActive = false;
    session->jobEnded(JobEnd{QStringLiteral("/dl/disk.iso"), true, false, {}});
    // The click needs the notification's id, so it has to wait for the arrival.
    ASSERT_TRUE(waitFor([&] { return !recorder->notifications.isEmpty(); }));
    recorder->clickNotification(recorder->notifications.last().id);
    ASSERT_TRUE(waitFor([&] { return raised == 1; }));

    // A closing window announces nothing.
    recorder->notifications.clear();
    windowActive = false;
    session->windowClosing();
    // Without windowClosing() this end would be announced: it is a failure, not stopped by the
    // user, with the window inactive, as in the second row of the table.
    session->jobEnded(JobEnd{QStringLiteral("/dl/disk.iso"), false, false, QStringLiteral("x")});
    ASSERT_TRUE(recorder->sync(app));
    EXPECT_TRUE(recorder->notifications.isEmpty());
}

TEST_F(DesktopSessionTest, TheLauncherFollowsTheBytesCompleteAndIsClearedAtTheEnd) {
    session->jobActive(tick(0, 0, -1)); // no size known: nothing to show
    session->jobActive(tick(0, 0, 4000));
    session->jobActive(tick(10, 1000, 4000));
    session->jobActive(tick(20, 1000, 4000)); // no change, no update
    // Joining shows a full bar whatever the bytes say: 2000 of 4000 would be 0.5, but 1.0 is
    // expected. The earlier 1000 of 4000 gives 0.25.
    session->jobActive(tick(30, 2000, 4000, true));
    session->jobEnded(JobEnd{QStringLiteral("/dl/disk.iso"), true, false, {}});
    ASSERT_TRUE(waitFor([&] { return recorder->launcherUpdates.size() == 4; }));
    // The wait ends at the fourth update; this lets a surplus fifth one arrive before the size is
    // checked again.
    ASSERT_TRUE(recorder->sync(app));
    ASSERT_EQ(recorder->launcherUpdates.size(), 4);
    const struct {
        double progress;
        bool visible;
    } expected[] = {{0.0, true}, {0.25, true}, {1.0, true}, {0.0, false}};
    for (int i = 0; i < 4; ++i) {
        const auto &update = recorder->launcherUpdates[i];
        EXPECT_EQ(update.appUri, QStringLiteral("application://org.zelvane.Zelvane.desktop"));
        EXPECT_DOUBLE_EQ(update.properties.value(QStringLiteral("progress")).toDouble(),
                         expected[i].progress)
            << i;
        EXPECT_EQ(update.properties.value(QStringLiteral("progress-visible")).toBool(),
                  expected[i].visible)
            << i;
    }
}

// Without a portal, logind on the system bus holds the machine awake, as long as its descriptor
// is open.
TEST(DesktopSessionLogind, WhereNoPortalAnswersLogindHoldsTheMachineAwake) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection session = bus.connect(QStringLiteral("zelvane-session"));
    QDBusConnection system = bus.connect(QStringLiteral("zelvane-system"));
    // Only notifications and logind are offered here, so a request to the portal finds nobody to
    // answer it.
    DesktopRecorder desktop(bus.connect(QStringLiteral("desktop")),
                            DesktopRecorder::Notifications | DesktopRecorder::Logind);
    DesktopSession desktopSession({session, system}, [] { return false; });

    desktopSession.jobActive(tick(0));
    // The first tick only sets the starting total; the rise from 0 to 1 is the first byte that
    // counts.
    desktopSession.jobActive(tick(1));
    ASSERT_TRUE(waitFor([&] { return desktop.logindHeld() == 1; }));
    ASSERT_EQ(desktop.logindInhibitions.size(), 1);
    EXPECT_EQ(desktop.logindInhibitions[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(desktop.logindInhibitions[0].why, QStringLiteral("Zelvane lädt disk.iso herunter"));
    // In logind, "block" forbids sleep for as long as the lock is held, whereas "delay" would only
    // postpone it briefly.
    EXPECT_EQ(desktop.logindInhibitions[0].mode, QStringLiteral("block"));
    EXPECT_TRUE(desktop.inhibitions.isEmpty());

    // A stop by the user, which is not announced, must still release the lock.
    desktopSession.jobEnded(JobEnd{QStringLiteral("/dl/disk.iso"), false, true, {}});
    ASSERT_TRUE(waitFor([&] { return desktop.logindHeld() == 0; }));
}

// Counts the calls that ask the portal or logind to keep the machine awake, on a bus where
// neither is there: dbus-monitor watches the bus and prints each call, also those the bus itself
// refuses for want of a service.
class InhibitCalls {
public:
    explicit InhibitCalls(const QString &address) {
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), address, QStringLiteral("--monitor"),
                         QStringLiteral("interface='org.freedesktop.portal.Inhibit'"),
                         QStringLiteral("interface='org.freedesktop.login1.Manager'"),
                         QStringLiteral("interface='org.zelvane.Test'")});
    }
    ~InhibitCalls() {
        m_monitor.kill();
        m_monitor.waitForFinished(10000);
    }

    int portal() { return count("interface=org.freedesktop.portal.Inhibit; member=Inhibit"); }
    int logind() { return count("interface=org.freedesktop.login1.Manager; member=Inhibit"); }

    // Everything `from` sent before has been seen here; the first call also waits until the
    // monitor watches.
    bool sync(QDBusConnection &from) {
        const int before = count("member=Sync");
        const auto send = [&] {
            from.send(QDBusMessage::createMethodCall(
                QStringLiteral("org.zelvane.Nobody"), QStringLiteral("/"),
                QStringLiteral("org.zelvane.Test"), QStringLiteral("Sync")));
        };
        send();
        QElapsedTimer sinceSent;
        sinceSent.start();
        return waitFor([&] {
            if (count("member=Sync") > before)
                return true;
            // The monitor may not have watched yet when the first one went.
            if (sinceSent.elapsed() > 200) {
                send();
                sinceSent.restart();
            }
            return false;
        });
    }

private:
    int count(const char *needle) {
        m_output += m_monitor.readAllStandardOutput();
        return int(m_output.count(needle));
    }

    QProcess m_monitor;
    QByteArray m_output;
};

// With neither a portal nor logind, one job asks each of them once a minute at most, however
// often it ticks, and a new job asks at its first byte; the download is never held up by it.
TEST(DesktopSessionNoService, ADesktopThatCannotAnswerIsAskedOnceAMinute) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection session = bus.connect(QStringLiteral("zelvane-session"));
    QDBusConnection system = bus.connect(QStringLiteral("zelvane-system"));
    InhibitCalls calls(bus.address());
    ASSERT_TRUE(calls.sync(session)) << "dbus-monitor does not watch the bus";
    std::int64_t now = 0;
    DesktopSession::Options options;
    options.clock = [&] { return now; };
    DesktopSession desktopSession(
        {session, system}, [] { return false; }, options);

    qint64 bytes = 0;
    const auto tickFor = [&](std::int64_t ms) {
        // A tick every 500 ms, as the engine's, each with bytes moving.
        for (const std::int64_t end = now + ms; now < end; now += 500)
            desktopSession.jobActive(tick(bytes += 1000));
    };
    tickFor(1000);
    ASSERT_TRUE(waitFor([&] { return calls.portal() == 1 && calls.logind() == 1; }))
        << calls.portal() << " " << calls.logind();
    // Refused at 1000 ms (the fake clock stands still while the bus answers); ticks up to half a
    // second short of a minute after that ask nobody.
    tickFor(SleepInhibitor::RetryAfterMs);
    ASSERT_TRUE(calls.sync(session));
    ASSERT_TRUE(calls.sync(system));
    EXPECT_EQ(calls.portal(), 1);
    EXPECT_EQ(calls.logind(), 1);

    // A minute after the refusal, the same job asks once more.
    tickFor(1000);
    ASSERT_TRUE(waitFor([&] { return calls.portal() == 2 && calls.logind() == 2; }))
        << calls.portal() << " " << calls.logind();

    // The next job asks at its first byte.
    desktopSession.jobEnded(JobEnd{QStringLiteral("/dl/disk.iso"), true, false, {}});
    tickFor(1000);
    ASSERT_TRUE(waitFor([&] { return calls.portal() == 3 && calls.logind() == 3; }))
        << calls.portal() << " " << calls.logind();
    tickFor(10000);
    ASSERT_TRUE(calls.sync(session));
    ASSERT_TRUE(calls.sync(system));
    EXPECT_EQ(calls.portal(), 3);
    EXPECT_EQ(calls.logind(), 3);
}
