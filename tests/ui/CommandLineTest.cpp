#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include "ui/CommandLine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

// The command line of the program: what it decides before the toolkit opens a display
// (chooseLaunch), and the program itself, started as a process without a display.

namespace {

using Env = std::map<std::string, QString>;

// Hears names created in, or renamed into, a folder (inotify), from the moment it is made.
class FileArrival {
public:
    explicit FileArrival(const QString &folder)
        : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
          m_watch(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                      IN_CREATE | IN_MOVED_TO)),
          m_folder(folder) {}
    ~FileArrival() { ::close(m_fd); }
    FileArrival(const FileArrival &) = delete;
    FileArrival &operator=(const FileArrival &) = delete;

    // Whether `name` is there, or arrives within `timeoutMs`.
    bool wait(const QString &name, int timeoutMs) const {
        const QByteArray wanted = QFile::encodeName(name);
        const QDeadlineTimer deadline(timeoutMs);
        while (m_watch >= 0 && !QFileInfo::exists(m_folder + QLatin1Char('/') + name)) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, int(deadline.remainingTime())) <= 0)
                return false;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && wanted == event->name)
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_watch >= 0;
    }

private:
    int m_fd;
    int m_watch;
    QString m_folder;
};

EnvironmentLookup lookupIn(const Env &env) {
    return [env](const char *name) {
        const auto it = env.find(name);
        return it == env.end() ? QString() : it->second;
    };
}

Launch launchOf(const QStringList &arguments, const Env &env = {}) {
    return chooseLaunch(arguments, lookupIn(env));
}

} // namespace

TEST(ChooseLaunch, HelpAndVersionNeedNoDisplayAndTheFirstOfThemDecides) {
    EXPECT_EQ(launchOf({"--help"}), Launch::Help);
    EXPECT_EQ(launchOf({"-h"}), Launch::Help);
    EXPECT_EQ(launchOf({"--version"}), Launch::Version);
    EXPECT_EQ(launchOf({"--version", "--help"}), Launch::Version);
    EXPECT_EQ(launchOf({"-platform", "offscreen", "--help"}), Launch::Help);
    EXPECT_EQ(launchOf({"--help"}, {{"DISPLAY", ":0"}}), Launch::Help);
}

TEST(ChooseLaunch, WithoutADisplayOrAPlatformTheWindowCannotOpen) {
    EXPECT_EQ(launchOf({}), Launch::NoDisplay);
    // A variable that is set but empty names nothing.
    EXPECT_EQ(launchOf({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}),
              Launch::NoDisplay);
    // An option without its value names nothing either.
    EXPECT_EQ(launchOf({"-platform"}), Launch::NoDisplay);
    EXPECT_EQ(launchOf({"-display"}), Launch::NoDisplay);
    // Another argument does not bring a display.
    EXPECT_EQ(launchOf({"--bogus"}), Launch::NoDisplay);
}

TEST(ChooseLaunch, AnXOrWaylandDisplayOrANamedPlatformOpensTheWindow) {
    EXPECT_EQ(launchOf({}, {{"DISPLAY", ":0"}}), Launch::Window);
    EXPECT_EQ(launchOf({}, {{"WAYLAND_DISPLAY", "wayland-0"}}), Launch::Window);
    EXPECT_EQ(launchOf({}, {{"QT_QPA_PLATFORM", "offscreen"}}), Launch::Window);
    EXPECT_EQ(launchOf({"-platform", "offscreen"}), Launch::Window);
    EXPECT_EQ(launchOf({"--platform", "offscreen"}), Launch::Window);
    EXPECT_EQ(launchOf({"-display", ":3"}), Launch::Window);
}

TEST(ChooseLaunch, TheLineForADisplayThatCannotOpenNamesWhatWasGiven) {
    const QString line = unreachableDisplayText(
        lookupIn({{"DISPLAY", ":9"}, {"QT_QPA_PLATFORM", "xcb"}}), {"-display", ":7"});
    EXPECT_EQ(line, QStringLiteral("zelvane: Zelvane braucht eine grafische Sitzung, kann aber "
                                   "keine Anzeige öffnen (DISPLAY=:9, QT_QPA_PLATFORM=xcb, "
                                   "-display :7)."));
}

// The program as a user starts it from a terminal: without DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM (the test itself runs with QT_QPA_PLATFORM=offscreen), with a home of its own.
class ProgramCommandLineTest : public ::testing::Test {
protected:
    struct Run {
        QProcess::ExitStatus exitStatus;
        int exitCode;
        QString out;
        QString err;
    };

    ProgramCommandLineTest() {
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "XDG_CONFIG_HOME",
              "XDG_RUNTIME_DIR", "HOME", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    }

    void start(const QStringList &arguments, const QString &program = ZELVANE_PROGRAM) {
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
    }

    Run finish() {
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus(), process.exitCode(),
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    Run run(const QStringList &arguments) {
        start(arguments);
        return finish();
    }

    // An X display number that no server on this machine listens on.
    static QString unusedXDisplay() {
        for (int n = 913;; ++n)
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                return QStringLiteral(":%1").arg(n);
    }

    TempDir home;
    QProcessEnvironment environment;
    QProcess process;
};

TEST_F(ProgramCommandLineTest, HelpAnswersOnStandardOutputWithoutADisplay) {
    for (const char *option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Run r = run({option});
        EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, helpText());
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Aufruf: zelvane [OPTION]\n")));
        EXPECT_TRUE(r.out.contains(QStringLiteral("--version"))) << r.out.toStdString();
        EXPECT_EQ(r.err, QString());
    }
}

TEST_F(ProgramCommandLineTest, VersionAnswersOnStandardOutputWithoutADisplay) {
    const Run r = run({"--version"});
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Zelvane " ZELVANE_VERSION));
    EXPECT_EQ(r.err, QString());
}

// No core dump, no toolkit message: one line that says what is missing, and status 1.
TEST_F(ProgramCommandLineTest, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithStatusOne) {
    for (const QStringList &arguments : {QStringList(), QStringList({"--bogus"})}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Run r = run(arguments);
        EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, noDisplayText() + QLatin1Char('\n'));
    }
}

// DISPLAY names an X display that nobody serves: the toolkit's fatal message becomes one line.
TEST_F(ProgramCommandLineTest, ADisplayThatCannotBeOpenedEndsTheProgramWithOneLineAndStatusOne) {
    const QString display = unusedXDisplay();
    environment.insert(QStringLiteral("DISPLAY"), display);
    const Run r = run({});
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, QStringLiteral("zelvane: Zelvane braucht eine grafische Sitzung, kann aber "
                                    "keine Anzeige öffnen (DISPLAY=%1).\n")
                         .arg(display));

    environment.remove(QStringLiteral("DISPLAY"));
    const Run unknown = run({"-platform", "nosuchplatform"});
    EXPECT_EQ(unknown.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, QStringLiteral("zelvane: Zelvane braucht eine grafische Sitzung, kann "
                                          "aber keine Anzeige öffnen (-platform "
                                          "nosuchplatform).\n"));
}

// With a platform named, as the tests and the package check name offscreen, the toolkit opens
// and takes its own options; an argument left over is refused before the window opens.
TEST_F(ProgramCommandLineTest, AnArgumentThatIsNoOptionIsRefusedOnceTheToolkitHasTakenItsOwn) {
    const Run byOption = run({"-platform", "offscreen", "--bogus"});
    EXPECT_EQ(byOption.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(byOption.exitCode, 2);
    EXPECT_EQ(byOption.err, unknownArgumentText("--bogus") + QLatin1Char('\n'));

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Run byEnvironment = run({"file.iso"});
    EXPECT_EQ(byEnvironment.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(byEnvironment.exitCode, 2);
    EXPECT_EQ(byEnvironment.err, unknownArgumentText("file.iso") + QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo::exists(home.file("config/Zelvane")));
}

// QT_QPA_PLATFORM=offscreen without any display: the window opens (its first paint writes the
// window position) and SIGTERM ends the program as "Beenden" would. The program runs from a
// folder of its own, beside which it keeps its settings.
TEST_F(ProgramCommandLineTest, ANamedPlatformOpensTheWindowWithoutADisplay) {
    TempDir folder;
    const QString program = folder.file("zelvane");
    ASSERT_TRUE(QFile::copy(ZELVANE_PROGRAM, program));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The window's first paint puts the registry file in its place by a rename: the test hears
    // that from the kernel rather than looking again and again.
    const QString settings = home.file("config/Zelvane");
    ASSERT_TRUE(QDir().mkpath(settings));
    const FileArrival arrival(settings);
    start({}, program);
    ASSERT_TRUE(arrival.wait(QStringLiteral("registry.reg"), 60000))
        << QString::fromLocal8Bit(process.readAllStandardError()).toStdString();
    ::kill(pid_t(process.processId()), SIGTERM);
    const Run r = finish();
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.file("config.dat")));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
