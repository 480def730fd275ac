// Many whole downloads over both slots from a server that drops part connections in the middle
// of the body and now and then answers 503: every output must be byte-identical, none may hang,
// and every dropped part must have been fetched again.
//
// The test command runs 3 downloads; the benchmark runs the long soak with
// ZELVANE_SOAK_DOWNLOADS=20 (and ZELVANE_SOAK_MB for the file size, 50 by default).

#include "common/ErrorBox.h"
#include "engine/job/DownloadEngine.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <random>

using namespace std::chrono_literals;

namespace {

constexpr int CloseMidBodyPercent = 5;
constexpr int Status503Percent = 1;
// Chosen so that the first parts of the short run already meet both kinds of fault.
constexpr quint32 FaultSeed = 11;

int envInt(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Faults for part requests only: the size probe has no Range and is never dropped, so every
// fault hits a part. Rolls come from one seeded sequence in the order the requests arrive.
TestHttpServer::FaultPicker partFaults(quint32 seed) {
    struct Rolls {
        std::mutex mutex;
        std::mt19937 random;
    };
    auto rolls = std::make_shared<Rolls>();
    rolls->random.seed(seed);
    return [rolls](const RecordedRequest &request, int) {
        if (!request.header("Range"))
            return TestHttpServer::Fault::None;
        std::lock_guard lock(rolls->mutex);
        const int roll = static_cast<int>(rolls->random() % 100);
        if (roll < CloseMidBodyPercent)
            return TestHttpServer::Fault::CloseMidBody;
        if (roll < CloseMidBodyPercent + Status503Percent)
            return TestHttpServer::Fault::Status503;
        return TestHttpServer::Fault::None;
    };
}

TEST(FaultSoak, EveryDownloadCompletesByteIdenticalDespiteDroppedParts) {
    const int downloads = envInt("ZELVANE_SOAK_DOWNLOADS", 3);
    const qsizetype size = qsizetype(envInt("ZELVANE_SOAK_MB", 50)) * 1000 * 1000;

    TempDir dir;
    TestHttpServer server;
    server.setFaults(partFaults(FaultSeed));
    RecordingView view;
    Settings settings; // default part size, both slots direct
    DownloadEngine::Options options;
    options.limits.connect = 5s;
    options.limits.head = 20s;
    options.limits.bodyWindow = 20s;
    DownloadEngine engine(view, settings, options);
    const auto show = [&view](const QString &t) { view.showError(t); };

    int plannedParts = 0;
    for (int i = 1; i <= downloads; ++i) {
        SCOPED_TRACE(i);
        // Uneven sizes so the last part is a short one.
        const QByteArray body = randomBytes(size + i * 4321, quint32(i));
        plannedParts += int((body.size() + 5 * 1000 * 1000 - 1) / (5 * 1000 * 1000));
        server.addResource("/file", body);
        const QString output = dir.file(QStringLiteral("out%1.bin").arg(i));
        view.jobEntries.url = server.url("/file");
        view.jobEntries.outputFile = output;
        view.overallStatus.clear();

        runGuarded(show, [&] { engine.btnStartClick(); });
        ASSERT_EQ(view.errors, QStringList());
        // Loopback is fast; the 500 ms scheduler tick sets the pace. Two minutes is a hang. The
        // faults are passing ones: the job carries on by itself, no resume is needed.
        ASSERT_TRUE(waitFor([&] { return view.state != WindowState::Running; }, 120000))
            << "download " << i << " hangs at: " << view.overallStatus.toStdString();
        ASSERT_EQ(view.state, WindowState::Idle) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
        EXPECT_EQ(view.errors, QStringList());
        // Compared without printing 50 MB when they differ.
        QFile out(output);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_TRUE(out.readAll() == body) << "output " << i << " differs";
        out.remove();
    }

    int partRequests = 0;
    for (const auto &r : server.requests())
        partRequests += r.header("Range") ? 1 : 0;
    const int retried = partRequests - plannedParts;
    std::printf("Fault soak: %d downloads of %lld bytes, %d faults injected, %d parts retried\n",
                downloads, static_cast<long long>(size), server.faultCount(), retried);
    EXPECT_GT(server.faultCount(), 0);
    // Each fault fails exactly one part, which is fetched once more: none may slip through as a
    // finished part.
    EXPECT_EQ(retried, server.faultCount());
}

} // namespace
