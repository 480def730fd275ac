#include "common/Settings.h"
#include "engine/job/DownloadEngine.h"
#include "storage/ProjectFile.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/file.h>

namespace {

constexpr qint64 MB = 1000000;
constexpr int ClosedJobParts = 12;

} // namespace

// The program in a process of its own, downloading from the test server, ended from outside.
class EndOfProgramTest : public ::testing::Test {
protected:
    EndOfProgramTest() : body(randomBytes(ClosedJobParts * MB, 77)) {
        server.addResource("/big.bin", body);
    }
    ~EndOfProgramTest() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    void startProgram(const QString &url) {
        program.setProgram(QStringLiteral(ZELVANE_JOB_RUNNER));
        program.setArguments({programDir.path(), url, outputFile(), QStringLiteral("1")});
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        ASSERT_TRUE(program.waitForStarted());
    }

    // Ends the program with `signal` and returns how long it took.
    qint64 endProgram(int signal) {
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(program.processId()), signal);
        EXPECT_TRUE(program.waitForFinished(30000));
        return ending.elapsed();
    }

    int recordedFirstIncomplete() const {
        ProjectFileData data;
        readProjectFile(outputFile() + QStringLiteral(".pfg"), data);
        return data.partsHandedOut;
    }

    // The ranges the server saw from its request `from` on, and how often each.
    std::map<QByteArray, int> rangeCounts(std::size_t from) const {
        std::map<QByteArray, int> counts;
        const auto requests = server.requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            if (const auto range = requests[i].header("Range"))
                ++counts[*range];
        return counts;
    }

    // Resumes the download in a new engine, as "Projekt laden" in a new program would.
    void resumeToTheEnd() {
        RecordingView view;
        Settings settings;
        DownloadEngine engine(view, settings);
        engine.btnProjectLoadClick(outputFile() + QStringLiteral(".pfg"));
        ASSERT_TRUE(waitFor([&] { return view.state == WindowState::Idle; }, 60000))
            << view.overallStatus.toStdString();
        EXPECT_TRUE(downloads.read(QStringLiteral("big.bin")) == body);
    }

    QString outputFile() const { return downloads.file(QStringLiteral("big.bin")); }

    const QByteArray body;
    TestHttpServer server;
    TempDir programDir;
    TempDir downloads;
    QProcess program;
};

// However the program is asked to end during a download, it ends promptly and its project file
// says how far the download got: every part before line 5 is complete.
TEST_F(EndOfProgramTest, AnEndDuringTheDownloadRecordsTheCompleteParts) {
    const struct {
        const char *what;
        int signal;
        // Parts that may be fetched again after the end: in transfer, or finished in the last 2 s.
        int repeatsAllowed;
    } cases[] = {{"SIGTERM", SIGTERM, 2}, {"SIGINT", SIGINT, 2}, {"kill -9", SIGKILL, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // About a part a second on each slot.
        server.setThrottle(1000000);
        const std::size_t before = server.requests().size();
        startProgram(server.url("/big.bin"));
        // Wait until six parts were asked for: at least four are complete.
        ASSERT_TRUE(waitFor(
            [&] {
                int parts = 0;
                for (const auto &[range, count] : rangeCounts(before))
                    parts += count;
                return parts >= 7;
            },
            60000));
        const qint64 took = endProgram(c.signal);
        if (c.signal != SIGKILL) {
            EXPECT_LT(took, 2000);
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        }
        const int recorded = recordedFirstIncomplete();
        EXPECT_GE(recorded, c.signal == SIGKILL ? 2 : 4);
        // Every part before the recorded one is complete on disk.
        for (int part = 1; part <= recorded; ++part) {
            EXPECT_EQ(QFileInfo(downloads.file(QStringLiteral("big.tmp/%1").arg(part))).size(), MB)
                << part;
        }
        server.setThrottle(0);
        resumeToTheEnd();
        // Only parts in transfer at the end (or finished just before a kill) came twice.
        int repeats = 0;
        for (const auto &[range, count] : rangeCounts(before))
            repeats += count - 1;
        EXPECT_LE(repeats, c.repeatsAllowed);
        QFile::remove(outputFile());
    }
}

// A server that accepts the probe and stays silent holds the window (it waits in the probe), but
// never the end of the program.
TEST_F(EndOfProgramTest, AnEndDuringASilentProbeEndsTheProgramPromptly) {
    server.setFaults([](const RecordedRequest &, int) { return TestHttpServer::Fault::Silence; });
    startProgram(server.url("/big.bin"));
    ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 30000));
    const qint64 took = endProgram(SIGTERM);
    EXPECT_LT(took, 2000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// Two programs started at the same instant on the same new output: one downloads it, the other
// is told that the download runs in another window, and neither spoils the other's folder.
TEST_F(EndOfProgramTest, OfTwoProgramsStartedAtOnceOneDownloadsAndTheOtherIsRefused) {
    const QString running =
        QStringLiteral("Dieser Download läuft bereits in einem anderen Zelvane-Fenster.");
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        const QString output = downloads.file(QStringLiteral("twice%1.bin").arg(run));
        const QString folder = downloads.file(QStringLiteral("twice%1.tmp").arg(run));
        QProcess programs[2];
        for (QProcess &p : programs) {
            p.setProgram(QStringLiteral(ZELVANE_JOB_RUNNER));
            p.setArguments(
                {programDir.path(), server.url("/big.bin"), output, QStringLiteral("4")});
        }
        for (QProcess &p : programs)
            p.start();
        for (QProcess &p : programs)
            ASSERT_TRUE(p.waitForStarted());
        // The one refused says so in its error box; the other joins the whole file and removes
        // its folder.
        QByteArray told[2];
        ASSERT_TRUE(waitFor(
            [&] {
                for (int i = 0; i < 2; ++i)
                    told[i] += programs[i].readAllStandardError();
                const int boxes = told[0].contains("error box") + told[1].contains("error box");
                return boxes == 2 || (boxes == 1 && QFileInfo(output).size() == body.size() &&
                                      !QFileInfo::exists(folder));
            },
            60000));
        ASSERT_FALSE(told[0].contains("error box") && told[1].contains("error box"))
            << told[0].toStdString() << told[1].toStdString();
        const int refused = told[0].contains("error box") ? 0 : 1;
        QStringList boxes;
        for (const QByteArray &line : told[refused].split('\n'))
            if (line.startsWith("error box: "))
                boxes.append(QString::fromUtf8(line.mid(11)));
        EXPECT_EQ(boxes, QStringList(running));
        EXPECT_FALSE(told[1 - refused].contains("error box")) << told[1 - refused].toStdString();
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == body);
        for (QProcess &p : programs) {
            p.kill();
            p.waitForFinished();
        }
    }
}
