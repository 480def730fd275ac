#include "engine/EngineFixture.h"
#include "engine/RangeReplies.h"

#include "engine/disk/JobFile.h"
#include "engine/disk/PartFolder.h"
#include "engine/evidence/ValidatorTrust.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Every file of the job and its bytes, to tell that nothing changed.
QMap<QString, QByteArray> filesIn(const QString &folder, const QString &projectFile) {
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    QFile project(projectFile);
    if (project.open(QIODevice::ReadOnly))
        files.insert(QStringLiteral("project"), project.readAll());
    return files;
}

} // namespace

class AnswerEvidenceTest : public EngineFixture {};

// One odd answer to the fourth part (a cluster's node, a proxy, a cache): the part fails on its
// path, a fresh look finds the file as it was, and the download completes byte-identical.
TEST_F(AnswerEvidenceTest, OneOddAnswerOfEachKindStillCompletesByteIdentical) {
    const QByteArray body = randomBytes(6 * MB, 81);
    const QByteArray total = QByteArray::number(body.size());
    const QByteArray sameValidators = "ETag: " + ResourceOptions::etagOf(1) +
                                      "\r\nLast-Modified: " + ResourceOptions::lastModifiedOf(1) +
                                      "\r\n";
    const qint64 fourth = 3 * MB;
    const struct {
        const char *what;
        QByteArray reply;
    } cases[] = {
        {"another ETag once, the right bytes",
         partial(body, fourth, MB, total,
                 "ETag: " + ResourceOptions::etagOf(2) +
                     "\r\nLast-Modified: " + ResourceOptions::lastModifiedOf(1) + "\r\n")},
        {"a Content-Range a byte off", partial(body, fourth + 1, MB, total, sameValidators)},
        {"a proxy's 200 page",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 31\r\n\r\n"
         "<html>Gateway Timeout</html>\r\n\r\n"},
        {"Last-Modified in another date form",
         partial(body, fourth, MB, total,
                 "ETag: " + ResourceOptions::etagOf(1) +
                     "\r\nLast-Modified: Tuesday, 02-Jan-24 10:00:00 GMT\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(body, ResourceOptions::versioned(1));
        std::atomic<bool> sent{false};
        server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
            if (rangeStart(r) == fourth && !sent.exchange(true))
                return c.reply;
            return std::nullopt;
        });
        clickStart();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        server.setHandler({});
        EXPECT_TRUE(sent.load());
        EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"))
            << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
        EXPECT_TRUE(output() == body);
        QFile::remove(outputFile());
        view.errors.clear();
    }
}

// The file really changes during the download: the fresh look confirms it, the job stops and
// keeps every file; "Projekt laden" refuses and changes nothing; "Download starten" of the same
// output removes the old parts, says so and fetches the new file.
TEST_F(AnswerEvidenceTest, AChangeConfirmedByTheFreshLookKeepsTheFilesUntilANewStart) {
    const QByteArray first = randomBytes(6 * MB, 82);
    const QByteArray second = randomBytes(6 * MB, 83);
    serve(first, ResourceOptions::versioned(1));
    server.setRequestHook([&](const RecordedRequest &r) {
        if (rangeStart(r) == 3 * MB)
            server.addResource("/file", second, ResourceOptions::versioned(2));
    });
    clickStart();
    ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
    server.setRequestHook({});
    EXPECT_EQ(view.state, WindowState::Idle);
    EXPECT_TRUE(view.overallStatus.contains(QStringLiteral("Die Datei auf dem Server hat sich "
                                                           "geändert")))
        << view.overallStatus.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outputFile()));
    EXPECT_TRUE(QFileInfo::exists(projectFile()));
    EXPECT_TRUE(QFileInfo::exists(jobFileOf(partFolder())));
    EXPECT_EQ(QFile(partFileOf(partFolder(), QStringLiteral("1"))).size(), MB);

    const auto before = filesIn(partFolder(), projectFile());
    const QString statusBefore = view.overallStatus;
    clickProjectLoad(projectFile());
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors.first().startsWith(QStringLiteral("Die Datei auf dem Server hat "
                                                              "sich geändert")))
        << view.errors.first().toStdString();
    EXPECT_EQ(view.state, WindowState::Idle);
    EXPECT_EQ(view.overallStatus, statusBefore);
    EXPECT_EQ(filesIn(partFolder(), projectFile()), before);

    view.errors.clear();
    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_TRUE(output() == second);
    const QString anew = QStringLiteral("die Teile des vorigen Downloads sind gelöscht, der "
                                        "Download beginnt von vorn");
    EXPECT_TRUE(std::any_of(view.overallHistory.begin(), view.overallHistory.end(),
                            [&](const QString &line) { return line.contains(anew); }))
        << view.overallHistory.join("|").toStdString();
}

// A cluster whose nodes disagree on the ETag: every other answer carries another one, or each
// path reaches a node of its own. The recorded ETag keeps coming back after the other one, and
// fresh looks keep finding the same bytes, so the job completes, and says at most once that it
// no longer compares the ETag.
TEST_F(AnswerEvidenceTest, AClusterWhoseETagFlipsCompletes) {
    const QByteArray body = randomBytes(8 * MB, 84);
    const struct {
        const char *what;
        bool byPath;
    } cases[] = {{"every other answer", false}, {"each path its own node", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
        std::atomic<int> answers{0};
        server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
            const qint64 start = rangeStart(r);
            if (start < 0)
                return std::nullopt;
            const auto range = r.header("Range").value_or(QByteArray());
            const qint64 last =
                std::min<qint64>(range.mid(range.indexOf('-') + 1).toLongLong(), body.size() - 1);
            const int node = c.byPath ? (r.header("User-Agent").value_or("").endsWith("2)") ? 2 : 1)
                                      : answers.fetch_add(1) % 2 + 1;
            return partial(body, start, last - start + 1, QByteArray::number(body.size()),
                           "ETag: " + ResourceOptions::etagOf(node) + "\r\n");
        });
        // Slow enough that both paths carry parts.
        server.setThrottle(c.byPath ? 1000000 : 0);
        clickStart();
        ASSERT_TRUE(waitForEnd(120000)) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"))
            << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(output() == body);
        EXPECT_LE(view.overallHistory.filter(QStringLiteral("nicht mehr verglichen")).size(), 1);
        server.setHandler({});
        QFile::remove(outputFile());
        view.overallHistory.clear();
    }
}

// A project file without its job file (an earlier version's, or the job file lost) has no
// recorded identity: the resume holds a sample of its parts against the server first. A file
// replaced by another of the same size without validators is refused, also when the server
// answers with a chunked 200.
TEST_F(AnswerEvidenceTest, AResumeWithoutAJobFileIsRefusedByTheByteSample) {
    const struct {
        const char *what;
        bool ranges;
    } cases[] = {{"206 answers", true}, {"a chunked 200", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray first = randomBytes(5 * MB + 500000, 85);
        const QByteArray second = randomBytes(5 * MB + 500000, 86);
        serve(first);
        server.setThrottle(2000000);
        clickStart();
        ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 2; }));
        clickStop();
        ASSERT_TRUE(waitForState(WindowState::Stopped)) << view.overallStatus.toStdString();
        ASSERT_GE(projectResumeIndex(), 1);
        ASSERT_TRUE(QFile::remove(jobFileOf(partFolder())));

        restart();
        server.setThrottle(0);
        ResourceOptions options;
        options.honourRanges = c.ranges;
        options.chunked = !c.ranges;
        server.addResource("/file", second, options);
        const auto before = filesIn(partFolder(), projectFile());
        clickProjectLoad(projectFile());
        ASSERT_EQ(view.errors.size(), 1);
        EXPECT_TRUE(view.errors.first().startsWith(QStringLiteral("Die Datei auf dem Server hat "
                                                                  "sich geändert")))
            << view.errors.first().toStdString();
        EXPECT_EQ(view.state, WindowState::Stopped);
        EXPECT_EQ(filesIn(partFolder(), projectFile()), before);
        EXPECT_FALSE(QFileInfo::exists(outputFile()));

        QFile::remove(projectFile());
        QDir(partFolder()).removeRecursively();
        view.errors.clear();
        view.state = WindowState::Idle;
    }
}

// A server that tells no size anywhere ("bytes a-b/*"): the plan grows while whole ranges come
// back and ends at a short one, or at a 416 for the first part past the end.
TEST_F(AnswerEvidenceTest, APlanWithoutATotalGrowsToItsEnd) {
    const struct {
        const char *what;
        qint64 size;
    } cases[] = {{"ends in a short range", 2 * MB + 500000}, {"ends at a 416", 3 * MB}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray body = randomBytes(c.size, 87);
        ResourceOptions chunked;
        chunked.chunked = true;
        serve(body, chunked);
        server.setHandler([&body](const RecordedRequest &r) -> std::optional<QByteArray> {
            const qint64 start = rangeStart(r);
            if (start < 0)
                return std::nullopt;
            if (start >= body.size())
                return QByteArray("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: "
                                  "bytes */*\r\nContent-Length: 0\r\n\r\n");
            const auto range = r.header("Range").value_or(QByteArray());
            const qint64 last =
                std::min<qint64>(range.mid(range.indexOf('-') + 1).toLongLong(), body.size() - 1);
            return partial(body, start, last - start + 1, "*");
        });
        clickStart();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"))
            << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
        EXPECT_EQ(engine->parts().partCount(), 3);
        EXPECT_TRUE(output() == body);
        QFile::remove(outputFile());
    }
}

// A server without ranges answers each part with the whole file. Both slots ask before either
// head arrives; the first head takes the file and the other transfer ends at its head, so no
// byte comes twice.
TEST_F(AnswerEvidenceTest, AServerWithoutRangesSendsTheFileOnceOverOneSlot) {
    ResourceOptions noRanges;
    noRanges.honourRanges = false;
    const QByteArray body = randomBytes(3 * MB, 88);
    serve(body, noRanges);
    // The first part's answer waits until the second part is asked for, so that both slots
    // have asked when the first head arrives.
    server.setRequestHook([&](const RecordedRequest &r) {
        if (rangeStart(r) == 0)
            server.waitForRequest([](const RecordedRequest &o) { return rangeStart(o) > 0; }, 10s);
    });
    clickStart();
    ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
    server.setRequestHook({});
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"))
        << view.overallHistory.join("|").toStdString();
    EXPECT_TRUE(output() == body);
    int partRequests = 0;
    for (const auto &r : server.requests())
        partRequests += rangeStart(r) >= 0 ? 1 : 0;
    EXPECT_EQ(partRequests, 2);
    EXPECT_EQ(engine->bytesReceived(), body.size());
}

// "Retry-After: 0" is no invitation to ask again at once: the path rests all the same.
TEST_F(AnswerEvidenceTest, RetryAfterZeroStillRestsThePath) {
    const QByteArray body = randomBytes(2 * MB, 89);
    serve(body);
    std::atomic<int> refusals{0};
    server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (rangeStart(r) < 0 || refusals.fetch_add(1) >= 3)
            return std::nullopt;
        return QByteArray("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\n"
                          "Content-Length: 0\r\n\r\n");
    });
    clickStart();
    ASSERT_TRUE(waitFor([&] {
        return view.slotStatus[0].startsWith(QStringLiteral("Netzweg gestört")) ||
               view.slotStatus[1].startsWith(QStringLiteral("Netzweg gestört"));
    })) << view.slotStatus[0].toStdString();
    ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus, QStringLiteral("Download fertiggestellt"));
    EXPECT_TRUE(output() == body);
}

// After a stop the server sends another ETag for the same bytes (a re-deploy, say) and keeps
// it: the resume's looks find the ETag alone differing, elsewhere in the file too, and the
// recorded one never comes back. Samples that agree cannot show that nothing changed: the resume
// is refused as a changed file, and every file stays as it was.
TEST_F(AnswerEvidenceTest, AResumeWhoseServerKeepsAnotherETagForTheSameBytesIsAChangedFile) {
    const QByteArray body = randomBytes(5 * MB + 500000, 90);
    serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
    server.setThrottle(2000000);
    clickStart();
    ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 2; }));
    clickStop();
    ASSERT_TRUE(waitForState(WindowState::Stopped)) << view.overallStatus.toStdString();

    restart();
    server.setThrottle(0);
    server.addResource("/file", body,
                       ResourceOptions::versioned(2, ResourceOptions::Validators::ETag));
    const auto files = filesIn(partFolder(), projectFile());
    const auto before = server.requests().size();
    clickProjectLoad(projectFile());
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_EQ(view.errors.first(),
              QStringLiteral("Die Datei auf dem Server hat sich geändert (ETag \"v2\" statt \"v1\" "
                             "in 6 Antworten nacheinander): die fertigen Teile passen nicht mehr "
                             "zu ihr. Bitte den Download neu starten."));
    EXPECT_EQ(view.state, WindowState::Stopped);
    EXPECT_EQ(filesIn(partFolder(), projectFile()), files);
    EXPECT_FALSE(QFileInfo::exists(outputFile()));
    // The looks took turns: the end of the last complete part, then the file's start.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + ValidatorTrust::SightingsOfAChange);
    for (std::size_t i = before; i < requests.size(); ++i) {
        const auto range = requests[i].header("Range").value_or(QByteArray());
        if ((i - before) % 2 == 0)
            EXPECT_TRUE(range.endsWith("999999")) << range.toStdString();
        else
            EXPECT_EQ(range, "bytes=0-65535");
    }
}
