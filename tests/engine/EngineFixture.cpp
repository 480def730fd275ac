#include "engine/EngineFixture.h"

#include "common/ErrorBox.h"
#include "storage/ProjectFile.h"

#include <chrono>

using namespace std::chrono_literals;

EngineFixture::EngineFixture() {
    settings.PartSizeMB = 1;
    limits.connect = 5s;
    limits.head = 10s;
    limits.bodyWindow = 10s;
    restart();
}

EngineFixture::~EngineFixture() {
    engine.reset();
}

void EngineFixture::restart() {
    engine.reset();
    DownloadEngine::Options options;
    options.limits = limits;
    options.giveUpMs = giveUpMs;
    options.lookDeadline = lookDeadline;
    options.separators = germanSeparators();
    engine = std::make_unique<DownloadEngine>(view, settings, options);
}

void EngineFixture::serve(const QByteArray &body, ResourceOptions options) {
    server.addResource("/file", body, options);
    view.jobEntries.url = server.url("/file");
    view.jobEntries.outputFile = outputFile();
}

void EngineFixture::clickStart() {
    runGuarded([this](const QString &t) { view.showError(t); },
               [this] { engine->btnStartClick(); });
}

void EngineFixture::clickStop() {
    runGuarded([this](const QString &t) { view.showError(t); },
               [this] { engine->btnDownStopClick(); });
}

void EngineFixture::clickProjectLoad(const QString &projectFile) {
    runGuarded([this](const QString &t) { view.showError(t); },
               [this, &projectFile] { engine->btnProjectLoadClick(projectFile); });
}

bool EngineFixture::waitForState(WindowState state, int timeoutMs) {
    return waitFor([&] { return view.state == state; }, timeoutMs);
}

bool EngineFixture::waitForEnd(int timeoutMs) {
    return waitFor([&] { return view.state != WindowState::Running; }, timeoutMs);
}

bool EngineFixture::waitUntilBothSlotsBusy(int timeoutMs) {
    return waitFor([&] { return engine->isBusy(1) && engine->isBusy(2); }, timeoutMs);
}

int EngineFixture::projectResumeIndex() const {
    ProjectFileData data;
    readProjectFile(projectFile(), data);
    return data.partsHandedOut;
}
