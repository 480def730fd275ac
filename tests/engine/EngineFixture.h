#pragma once

#include "common/Settings.h"
#include "engine/job/DownloadEngine.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <memory>

// An engine wired to a recording window, a test server and a temporary download folder.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture();
    ~EngineFixture() override;

    // A new engine, as after a restart of the program; the settings and the window stay.
    void restart();
    // Serves `body` as /file and puts its URL and the output file into the entries.
    void serve(const QByteArray &body, ResourceOptions options = {});

    // Clicks, run the way the window runs them: an error ends up in the error box.
    void clickStart();
    void clickStop();
    void clickProjectLoad(const QString &projectFile);

    bool waitForState(WindowState state, int timeoutMs = 30000);
    // Waits until the window leaves Running, whichever state the job ends in.
    bool waitForEnd(int timeoutMs = 60000);
    bool waitUntilBothSlotsBusy(int timeoutMs = 30000);

    QString outputFile() const { return dir.file(QStringLiteral("out.bin")); }
    QString projectFile() const { return outputFile() + QStringLiteral(".pfg"); }
    QString partFolder() const { return dir.file(QStringLiteral("out.tmp")); }
    QByteArray output() const { return dir.read(QStringLiteral("out.bin")); }
    // Line 5 of the project file: where a resume starts.
    int projectResumeIndex() const;

    // The engine's time limits; restart() takes them over.
    HttpClient::TimeLimits limits;
    std::int64_t giveUpMs = JobPhase::DefaultGiveUpMs;
    std::chrono::milliseconds lookDeadline = EvidencePolicy::DefaultLookDeadline;
    TempDir dir;
    TestHttpServer server;
    RecordingView view;
    Settings settings;
    std::unique_ptr<DownloadEngine> engine;
};
