#include "engine/EngineFixture.h"

#include "common/ErrorBox.h"
#include "engine/plan/PartPlan.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFileInfo>

namespace {

using Validators = ResourceOptions::Validators;

} // namespace

class ResourceIdentityEngineTest : public EngineFixture {
protected:
    // Everything in the download folder but what the job itself may leave there.
    QStringList foreignFiles() const {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("out.bin"));
        names.removeAll(QStringLiteral("out.bin.pfg"));
        return names;
    }

    // A swap that was noticed asks for a new start and keeps what was downloaded (only the user
    // removes it); one that was not (no validators, the same size) completes. Either way no other
    // file is touched. Clears the job's files for the next case.
    void expectTheEndOfASwap(bool noticed, qsizetype size) {
        if (noticed) {
            EXPECT_EQ(view.state, WindowState::Idle);
            EXPECT_TRUE(view.overallStatus.contains(
                QStringLiteral("Die Datei auf dem Server hat sich geändert")))
                << view.overallStatus.toStdString();
            EXPECT_TRUE(
                view.overallStatus.endsWith(QStringLiteral("Bitte den Download neu starten.")));
            EXPECT_FALSE(QFileInfo::exists(outputFile()));
            EXPECT_TRUE(QFileInfo::exists(projectFile()));
            EXPECT_TRUE(QFileInfo::exists(partFileOf(partFolder(), QStringLiteral("1"))));
        } else {
            EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
            EXPECT_EQ(output().size(), size);
        }
        EXPECT_TRUE(foreignFiles().isEmpty()) << foreignFiles().join("|").toStdString();
        QFile::remove(outputFile());
        QFile::remove(projectFile());
        QDir(partFolder()).removeRecursively();
        view.errors.clear();
    }
};

// The file on the server is replaced by another of the same size between a stop and a resume in
// a new program: the resume holds a sample of the finished parts against the server before it
// goes on, so it refuses to mix them, with validators or without, and changes nothing.
TEST_F(ResourceIdentityEngineTest, AFileSwappedBetweenStopAndResume) {
    const struct {
        const char *what;
        Validators validators;
    } cases[] = {{"ETag and Last-Modified", Validators::Both},
                 {"Last-Modified only", Validators::LastModified},
                 {"no validators", Validators::None}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray first = randomBytes(5 * MB + 500000, 61);
        const QByteArray second = randomBytes(5 * MB + 500000, 62);
        serve(first, ResourceOptions::versioned(1, c.validators));
        server.setThrottle(2000000);
        clickStart();
        ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 2; }));
        clickStop();
        ASSERT_TRUE(waitForState(WindowState::Stopped)) << view.overallStatus.toStdString();

        restart();
        server.setThrottle(0);
        server.addResource("/file", second, ResourceOptions::versioned(2, c.validators));
        const int resumeAt = projectResumeIndex();
        clickProjectLoad(projectFile());
        ASSERT_EQ(view.errors.size(), 1);
        EXPECT_TRUE(view.errors.first().startsWith(
            QStringLiteral("Die Datei auf dem Server hat sich geändert")))
            << view.errors.first().toStdString();
        EXPECT_EQ(view.state, WindowState::Stopped);
        EXPECT_EQ(projectResumeIndex(), resumeAt);
        EXPECT_TRUE(QFileInfo::exists(partFileOf(partFolder(), QStringLiteral("1"))));
        EXPECT_FALSE(QFileInfo::exists(outputFile()));
        EXPECT_TRUE(foreignFiles().isEmpty()) << foreignFiles().join("|").toStdString();
        QFile::remove(projectFile());
        QDir(partFolder()).removeRecursively();
        view.errors.clear();
    }
}

// The file is replaced while the download runs, as the request for part 4 arrives: with
// validators that answer stops the job before a byte of it is written; without, the same size
// passes (the documented limit).
TEST_F(ResourceIdentityEngineTest, AFileSwappedDuringTheDownload) {
    const struct {
        const char *what;
        Validators validators;
        bool noticed;
    } cases[] = {{"ETag and Last-Modified", Validators::Both, true},
                 {"no validators", Validators::None, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray first = randomBytes(6 * MB, 65);
        const QByteArray second = randomBytes(6 * MB, 66);
        serve(first, ResourceOptions::versioned(1, c.validators));
        server.setRequestHook([&](const RecordedRequest &r) {
            if (r.header("Range") == "bytes=3000000-3999999")
                server.addResource("/file", second, ResourceOptions::versioned(2, c.validators));
        });
        clickStart();
        ASSERT_TRUE(waitFor([&] { return view.state != WindowState::Running; }))
            << view.overallStatus.toStdString();
        server.setRequestHook({});
        expectTheEndOfASwap(c.noticed, first.size());
    }
}

// Two outputs whose part folders share one name: the second start is refused before it writes.
TEST_F(ResourceIdentityEngineTest, ASecondOutputCannotTakeAnotherJobsPartFolder) {
    serve(randomBytes(3 * MB, 63));
    server.setThrottle(1000000);
    clickStart();
    ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 1; }));
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped));
    const QByteArray projectBefore = dir.read(QStringLiteral("out.bin.pfg"));

    restart();
    view.jobEntries.outputFile = dir.file(QStringLiteral("out.iso")); // part folder out.tmp too
    clickStart();
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors.first().contains(QStringLiteral("gehört zum Download von")))
        << view.errors.first().toStdString();
    EXPECT_EQ(view.state, WindowState::Stopped);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out.iso.pfg"))));
    EXPECT_EQ(dir.read(QStringLiteral("out.bin.pfg")), projectBefore);
}

// A second program on the same job refuses before it touches a file of the first.
TEST_F(ResourceIdentityEngineTest, ASecondEngineOnTheSameJobRefuses) {
    const QByteArray body = randomBytes(4 * MB, 64);
    serve(body);
    server.setThrottle(1000000);
    clickStart();
    ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 1; }));
    const QByteArray projectBefore = dir.read(QStringLiteral("out.bin.pfg"));

    RecordingView otherView;
    otherView.jobEntries = view.jobEntries;
    DownloadEngine other(otherView, settings);
    runGuarded([&](const QString &t) { otherView.showError(t); }, [&] { other.btnStartClick(); });
    ASSERT_EQ(otherView.errors.size(), 1);
    EXPECT_EQ(otherView.errors.first(),
              QStringLiteral("Dieser Download läuft bereits in einem anderen Zelvane-Fenster."));
    EXPECT_EQ(otherView.state, WindowState::Idle);
    EXPECT_EQ(dir.read(QStringLiteral("out.bin.pfg")), projectBefore);

    server.setThrottle(0);
    ASSERT_TRUE(waitForState(WindowState::Idle));
    EXPECT_EQ(output(), body);
}

// Two programs start the same output whose part folder does not exist yet; the second one clicks
// while the first one's probe still waits for the server. The first one holds the folder from
// before its probe, so the second is refused before it writes anything, and the first one's
// output is its own file alone.
TEST_F(ResourceIdentityEngineTest, TwoEnginesRacingForANewOutputOneIsRefused) {
    const QByteArray body = randomBytes(3 * MB, 65);
    serve(body);
    ASSERT_FALSE(QFileInfo::exists(partFolder()));

    RecordingView otherView;
    otherView.jobEntries = view.jobEntries;
    DownloadEngine other(otherView, settings);
    bool clicked = false;
    view.whileProbing = [&] {
        if (std::exchange(clicked, true))
            return;
        runGuarded([&](const QString &t) { otherView.showError(t); },
                   [&] { other.btnStartClick(); });
    };
    clickStart();
    ASSERT_TRUE(clicked);
    ASSERT_EQ(otherView.errors.size(), 1);
    EXPECT_EQ(otherView.errors.first(),
              QStringLiteral("Dieser Download läuft bereits in einem anderen Zelvane-Fenster."));
    EXPECT_EQ(otherView.state, WindowState::Idle);
    EXPECT_EQ(other.phase(), JobPhase::Phase::Idle);

    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.errors.join("|").toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_EQ(output(), body);
    // One probe and the three parts: the refused engine asked the server nothing.
    EXPECT_EQ(server.requests().size(), 4u);
}
