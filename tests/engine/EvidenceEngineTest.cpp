#include "engine/EngineFixture.h"
#include "engine/RangeReplies.h"

#include "engine/evidence/ValidatorTrust.h"
#include "engine/plan/PartPlan.h"
#include "storage/ProjectFile.h"
#include "support/TestSizes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString Finished = QStringLiteral("Download fertiggestellt");
const QString ChangedFile = QStringLiteral("Die Datei auf dem Server hat sich geändert");
const QString Undecided = QStringLiteral("Downloads abgebrochen: Die Antworten des Servers passen "
                                         "nicht zur Datei. Später weiter mit \"Projekt laden\".");

// The bytes a handler serves, swapped by the test while requests are answered.
class Served {
public:
    explicit Served(QByteArray body) : m_body(std::move(body)) {}
    QByteArray body() const {
        QMutexLocker lock(&m_mutex);
        return m_body;
    }
    void swap(QByteArray body) {
        QMutexLocker lock(&m_mutex);
        m_body = std::move(body);
    }

private:
    mutable QMutex m_mutex;
    QByteArray m_body;
};

QByteArray validators(int node, ResourceOptions::Validators which) {
    QByteArray headers;
    for (const auto &[name, value] : ResourceOptions::versioned(node, which).extraHeaders)
        headers += name + ": " + value + "\r\n";
    return headers;
}

} // namespace

class EvidenceEngineTest : public EngineFixture {
protected:
    bool historyHas(const QString &text) const {
        return std::any_of(view.overallHistory.begin(), view.overallHistory.end(),
                           [&](const QString &line) { return line.contains(text); });
    }
    // Starts a download of `body`, stops it once two parts are complete and restarts the
    // program, ready for a resume.
    void stopAfterTwoParts(const QByteArray &body, ResourceOptions options = {}) {
        serve(body, std::move(options));
        server.setThrottle(2000000);
        clickStart();
        ASSERT_TRUE(waitFor([&] { return engine->finishedParts() >= 2; }));
        clickStop();
        ASSERT_TRUE(waitForState(WindowState::Stopped)) << view.overallStatus.toStdString();
        server.setThrottle(0);
        restart();
    }
    void clearJob() {
        server.setHandler({});
        server.setFaults({});
        server.setRequestHook({});
        QFile::remove(outputFile());
        QFile::remove(projectFile());
        QDir(partFolder()).removeRecursively();
        view.errors.clear();
        view.overallHistory.clear();
        view.state = WindowState::Idle;
        restart();
    }
};

// A server that tells no size anywhere ("bytes a-b/*"), a file of 3.5 MB: one odd 416 or one
// short range for the third part does not end the plan there, since no second answer agrees;
// the plan ends at the real end, which a look right past it confirms. A file that shrank below
// the parts on disk (the 416 names its new size) is a changed file, not an end.
TEST_F(EvidenceEngineTest, APlanWithoutATotalEndsOnlyWhereASecondAnswerAgrees) {
    const QByteArray body = randomBytes(3500000, 91);
    const QByteArray before = randomBytes(5500000, 92);
    const QByteArray shrunk = randomBytes(3 * MB, 93);
    const struct {
        const char *what;
        QByteArray body;
        // The odd answer to the third part's first request.
        QByteArray odd;
        // Past a request for this byte, the server holds `shrunk`, and its 416s name the size
        // (or, with `namesNoSize`, only "*").
        qint64 shrinksAt = -1;
        bool namesNoSize = false;
    } cases[] = {
        {"one 416 for the third part", body,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */*\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"one short range for the third part", body, partial(body, 2 * MB, 500000, "*")},
        {"a file that shrank to 3 MB after the fourth part", before, {}, 4 * MB},
        {"a file that shrank to 3 MB after the fourth part, its 416s naming no size",
         before,
         {},
         4 * MB,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResourceOptions chunked;
        chunked.chunked = true;
        serve(c.body, chunked);
        Served served(c.body);
        std::atomic<bool> oddSent{false};
        server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
            if (rangeStart(r) < 0)
                return std::nullopt;
            if (!c.odd.isEmpty() && isPartRequest(r) && rangeStart(r) == 2 * MB &&
                !oddSent.exchange(true))
                return c.odd;
            if (c.shrinksAt >= 0 && rangeStart(r) >= c.shrinksAt)
                served.swap(shrunk);
            const QByteArray now = served.body();
            return rangeReply(r, now, "*",
                              c.shrinksAt >= 0 && !c.namesNoSize ? QByteArray::number(now.size())
                                                                 : "*");
        });
        clickStart();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        if (c.shrinksAt < 0) {
            EXPECT_EQ(view.overallStatus, Finished) << view.overallHistory.join("|").toStdString();
            EXPECT_TRUE(oddSent.load());
            EXPECT_EQ(engine->parts().partCount(), 4);
            EXPECT_TRUE(output() == c.body);
        } else {
            EXPECT_TRUE(view.overallStatus.contains(ChangedFile))
                << view.overallHistory.join("|").toStdString();
            EXPECT_FALSE(QFileInfo::exists(outputFile()));
        }
        clearJob();
    }
}

// A size told after answers that told none ("bytes a-b/*", later "bytes a-b/10000000"), and a
// project file whose part count was lowered by hand: the parts, the part count and both records
// follow the size, so the join finds every part it expects.
TEST_F(EvidenceEngineTest, ASizeToldLaterReplansTheParts) {
    const QByteArray body = randomBytes(10 * MB, 94);
    {
        SCOPED_TRACE("the size told from the fifth part on");
        ResourceOptions chunked;
        chunked.chunked = true;
        serve(body, chunked);
        server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
            if (rangeStart(r) < 0)
                return std::nullopt;
            return rangeReply(r, body, rangeStart(r) < 4 * MB ? "*" : "10000000", "10000000");
        });
        clickStart();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.errors.join("|").toStdString();
        EXPECT_EQ(engine->parts().partCount(), 10);
        EXPECT_TRUE(output() == body);
        clearJob();
    }
    {
        SCOPED_TRACE("line 6 of the project file lowered by hand");
        stopAfterTwoParts(body);
        ProjectFileData data;
        readProjectFile(projectFile(), data);
        data.partCount = data.partsHandedOut + 1;
        writeProjectFile(projectFile(), data);
        clickProjectLoad(projectFile());
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.errors.join("|").toStdString();
        EXPECT_TRUE(output() == body);
    }
}

// A cluster whose nodes each send their own validators ("v1" over one answer, "v2" over the
// next): once the looks confirmed the file and the line says so, the file is replaced by one of
// the same size. Under a third ETag the answers differ again; with the same flipping values
// only the samples on their schedule can tell, and they do before the join.
TEST_F(EvidenceEngineTest, ASameSizeChangeAfterTheValidatorsFlippedIsNoticed) {
    using Validators = ResourceOptions::Validators;
    const QByteArray first = randomBytes(16 * MB, 95);
    const QByteArray second = randomBytes(16 * MB, 96);
    const struct {
        const char *what;
        Validators which;
        // What the answers carry once the file was replaced; empty: the nodes' values still.
        QByteArray after;
    } cases[] = {
        {"a third ETag", Validators::ETag, "ETag: \"v3\"\r\n"},
        {"both validators flipped", Validators::Both, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(first, ResourceOptions::versioned(1, c.which));
        Served served(first);
        std::atomic<bool> replaced{false};
        std::atomic<int> answers{0};
        server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
            if (rangeStart(r) < 0)
                return std::nullopt;
            const QByteArray headers = replaced.load() && !c.after.isEmpty()
                                           ? c.after
                                           : validators(answers.fetch_add(1) % 2 + 1, c.which);
            return rangeReply(r, served.body(), "16000000", "16000000", headers);
        });
        clickStart();
        ASSERT_TRUE(waitFor([&] {
            return historyHas(QStringLiteral("nicht mehr verglichen")) ||
                   view.state != WindowState::Running;
        }));
        ASSERT_EQ(view.state, WindowState::Running) << view.overallStatus.toStdString();
        served.swap(second);
        replaced.store(true);
        ASSERT_TRUE(waitForEnd(120000)) << view.overallStatus.toStdString();
        EXPECT_TRUE(view.overallStatus.contains(ChangedFile))
            << view.overallHistory.join("|").toStdString();
        EXPECT_FALSE(QFileInfo::exists(outputFile()));
        clearJob();
    }
}

// A look that brings no verdict (refused, closed, stalled past its deadline) is taken again over
// the other path, and after four tries the job ends resumably, naming the server's answers; the
// look before a resume keeps the same limits. A 416 to a look for bytes the job holds is a
// changed file.
TEST_F(EvidenceEngineTest, ALookWithoutAVerdictEndsTheJobResumablyAndTheResumeAlike) {
    lookDeadline = 1s;
    restart();
    const QByteArray body = randomBytes(6 * MB, 97);
    using Fault = TestHttpServer::Fault;
    const struct {
        const char *what;
        // What a look gets: this reply, or else this fault.
        QByteArray reply;
        Fault fault;
        // How the end names the server's answer; empty: the file changed.
        QString named;
    } cases[] = {
        {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", Fault::None,
         QStringLiteral("403 Forbidden")},
        {"closed", {}, Fault::ResetBeforeResponse, QStringLiteral("Verbindung")},
        {"stalled", {}, Fault::Silence, QStringLiteral("keine Antwort innerhalb von 1 Sekunde")},
        {"a 416 inside the recorded size",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */500000\r\n"
         "Content-Length: 0\r\n\r\n",
         Fault::None,
         {}},
    };
    for (const bool resume : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (resume ? ", before a resume" : ""));
            if (resume)
                stopAfterTwoParts(body, ResourceOptions::versioned(1));
            else
                serve(body, ResourceOptions::versioned(1));
            std::atomic<bool> oddSent{resume};
            server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
                if (rangeStart(r) < 0)
                    return std::nullopt;
                // One answer with another ETag puts the file in question during the download.
                if (isPartRequest(r) && rangeStart(r) == 3 * MB && !oddSent.exchange(true))
                    return rangeReply(r, body, "6000000", "6000000",
                                      validators(2, ResourceOptions::Validators::Both));
                if (!isPartRequest(r) && !c.reply.isEmpty())
                    return c.reply;
                return std::nullopt;
            });
            const Fault fault = c.fault;
            server.setFaults([fault](const RecordedRequest &r, int) {
                return isPartRequest(r) || rangeStart(r) < 0 ? Fault::None : fault;
            });
            if (resume) {
                clickProjectLoad(projectFile());
                ASSERT_EQ(view.errors.size(), 1);
                const QString &error = view.errors.first();
                EXPECT_EQ(view.state, WindowState::Stopped);
                if (c.named.isEmpty()) {
                    EXPECT_TRUE(error.startsWith(ChangedFile)) << error.toStdString();
                } else {
                    EXPECT_TRUE(error.startsWith(QStringLiteral(
                        "Die Datei auf dem Server ließ sich nicht prüfen: 4 Prüfungen")))
                        << error.toStdString();
                    EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
                    EXPECT_TRUE(error.endsWith(
                        QStringLiteral("Bitte später erneut \"Projekt laden\" wählen.")));
                }
            } else {
                clickStart();
                // Well within the job's own give-up time of three minutes.
                ASSERT_TRUE(waitForEnd(60000)) << view.overallStatus.toStdString();
                if (c.named.isEmpty()) {
                    EXPECT_TRUE(view.overallStatus.contains(ChangedFile))
                        << view.overallStatus.toStdString();
                } else {
                    EXPECT_EQ(view.state, WindowState::Stopped);
                    EXPECT_EQ(view.overallStatus, Undecided) << view.overallStatus.toStdString();
                    EXPECT_TRUE(view.overallDetails.contains(c.named))
                        << view.overallDetails.toStdString();
                }
                EXPECT_FALSE(QFileInfo::exists(outputFile()));
            }
            clearJob();
        }
    }
}

// Bytes damaged on this disk are no change on the server: a look finds the part on disk not
// what it was (its checksum during the download, its length after a resume), and the part is
// fetched again; the download completes.
TEST_F(EvidenceEngineTest, ADamagedPartOnDiskIsFetchedAgain) {
    const QByteArray body = randomBytes(6 * MB, 98);
    {
        SCOPED_TRACE("during the download");
        serve(body, ResourceOptions::versioned(1));
        std::atomic<bool> damaged{false};
        server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
            if (!isPartRequest(r) || rangeStart(r) != 2 * MB || damaged.exchange(true))
                return std::nullopt;
            // The second part's end is damaged on disk, and an odd answer to the third calls
            // for a look at it.
            QFile part(partFileOf(partFolder(), QStringLiteral("2")));
            if (part.open(QIODevice::ReadWrite) && part.seek(MB - 10))
                part.write("beschädigt");
            return rangeReply(r, body, "6000000", "6000000",
                              validators(2, ResourceOptions::Validators::Both));
        });
        clickStart();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_TRUE(damaged.load());
        EXPECT_EQ(view.overallStatus, Finished) << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(output() == body);
        clearJob();
    }
    {
        SCOPED_TRACE("before a resume");
        stopAfterTwoParts(body, ResourceOptions::versioned(1));
        ProjectFileData data;
        readProjectFile(projectFile(), data);
        QFile::resize(partFileOf(partFolder(), QString::number(data.partsHandedOut)), MB - 1);
        clickProjectLoad(projectFile());
        EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join("|").toStdString();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.overallStatus, Finished) << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(output() == body);
    }
}

// A file that shrank below the parts on disk: its 416 names the new size ("bytes */1500000").
// The look decides, and the user learns that the file changed, during the download and at a
// resume; it is never called a refusal.
TEST_F(EvidenceEngineTest, A416ThatNamesASmallerSizeIsAChangedFile) {
    const QByteArray body = randomBytes(6 * MB, 99);
    const QByteArray shrunk = randomBytes(1500000, 100);
    {
        SCOPED_TRACE("during the download");
        serve(body);
        server.setRequestHook([&](const RecordedRequest &r) {
            if (rangeStart(r) == 3 * MB)
                server.addResource("/file", shrunk);
        });
        clickStart();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_TRUE(view.overallStatus.contains(ChangedFile)) << view.overallStatus.toStdString();
        EXPECT_TRUE(view.overallDetails.contains(QStringLiteral("1500000")))
            << view.overallDetails.toStdString();
        EXPECT_FALSE(historyHas(QStringLiteral("verweigert")));
        clearJob();
    }
    {
        SCOPED_TRACE("before a resume");
        stopAfterTwoParts(body);
        server.addResource("/file", shrunk);
        clickProjectLoad(projectFile());
        ASSERT_EQ(view.errors.size(), 1);
        EXPECT_TRUE(view.errors.first().startsWith(ChangedFile))
            << view.errors.first().toStdString();
        EXPECT_EQ(view.state, WindowState::Stopped);
    }
}

// One server, its file rewritten in place while the download runs: the same size, an ETag that
// changes once and stays. The samples look at the ends of the parts on disk, which the rewrite
// left alone, or nothing changed in the bytes at all (a re-deploy): the recorded ETag never comes
// back, so within a few looks the job ends as a changed file, says so once, keeps its parts and
// never joins them.
TEST_F(EvidenceEngineTest, AFileRewrittenInPlaceUnderANewETagThatStaysIsAChangedFile) {
    const QByteArray body = randomBytes(8 * MB, 101);
    QByteArray rewritten = body;
    rewritten.replace(4500000, MB, randomBytes(MB, 102));
    const struct {
        const char *what;
        QByteArray after;
    } cases[] = {
        {"other bytes in the middle of two parts", rewritten},
        {"a re-deploy: the same bytes", body},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(body, ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
        std::atomic<int> changedAt{-1};
        server.setRequestHook([&](const RecordedRequest &r) {
            if (isPartRequest(r) && rangeStart(r) == 3 * MB && changedAt.load() < 0) {
                changedAt.store(r.number);
                server.addResource(
                    "/file", c.after,
                    ResourceOptions::versioned(2, ResourceOptions::Validators::ETag));
            }
        });
        clickStart();
        ASSERT_TRUE(waitForEnd()) << view.overallStatus.toStdString();
        EXPECT_EQ(view.state, WindowState::Idle);
        EXPECT_TRUE(view.overallStatus.contains(ChangedFile))
            << view.overallHistory.join("|").toStdString();
        EXPECT_EQ(view.overallHistory.filter(ChangedFile).size(), 1)
            << view.overallHistory.join("|").toStdString();
        EXPECT_TRUE(view.overallDetails.contains(QStringLiteral("ETag \"v2\" statt \"v1\"")))
            << view.overallDetails.toStdString();
        EXPECT_FALSE(historyHas(Finished));
        EXPECT_FALSE(historyHas(QStringLiteral("wechselt")));
        EXPECT_FALSE(QFileInfo::exists(outputFile()));
        EXPECT_TRUE(QFileInfo::exists(projectFile()));
        EXPECT_EQ(QFileInfo(partFileOf(partFolder(), QStringLiteral("1"))).size(), MB);
        // Promptly: the answer that brought the new ETag and the looks after it, no more.
        int looks = 0;
        for (const auto &r : server.requests())
            looks += r.number > changedAt.load() && !isPartRequest(r) ? 1 : 0;
        EXPECT_LT(looks, ValidatorTrust::SightingsOfAChange);
        clearJob();
    }
}
