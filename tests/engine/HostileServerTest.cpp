#include "engine/EngineFixture.h"
#include "support/TestSizes.h"

#include <QDirIterator>
#include <QFileInfo>
#include <atomic>
#include <chrono>

using namespace std::chrono_literals;
using Fault = TestHttpServer::Fault;

namespace {

// The longest file in the part folder; 0 when there is none.
qint64 longestPartFile(const QString &folder) {
    qint64 longest = 0;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
        it.next();
        longest = std::max(longest, it.fileInfo().size());
    }
    return longest;
}

// A 206 with the right Content-Range for the first part, chunked, and far more body than that.
std::optional<QByteArray> overlongFirstPart(const RecordedRequest &r) {
    if (r.header("Range") != "bytes=0-999999")
        return std::nullopt;
    QByteArray reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999999/3000000\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunk(100000, 'x');
    for (int i = 0; i < 30; ++i)
        reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    return reply + "0\r\n\r\n";
}

} // namespace

class HostileServerTest : public EngineFixture {};

// Whatever a server does, no part file outgrows its range, the job ends by itself, and it ends
// either with the file or with a reason that names what the server did.
TEST_F(HostileServerTest, NoServerFillsTheDiskOrHangsTheJob) {
    limits.head = 1s;
    limits.bodyWindow = 1s;
    giveUpMs = 3000;
    restart();
    const QByteArray body = randomBytes(3 * MB, 31);
    enum class Target { Parts, SecondPartOnce, All };
    const struct {
        const char *what;
        Fault fault;
        Target target;
        WindowState end;
        const char *reason; // part of the status line at the end, or of its details
    } cases[] = {
        // A 200 of no length cannot stand for a part: each is a differing answer that brings
        // no byte of the file, so the job waits for a path that does, then stops resumably for
        // what the answers were.
        {"endless body", Fault::EndlessChunked, Target::Parts, WindowState::Stopped,
         "seit 3 Sekunden nur Antworten, die nicht zur Datei passen"},
        // A server that cannot serve the plan ends the job; a new start is the way on.
        {"ranges capped", Fault::ShortRange, Target::Parts, WindowState::Idle,
         "begrenzt die Teilbereiche"},
        // A head that never completes is the path's trouble: the job waits, then stops resumably.
        {"trickled head", Fault::TrickledHead, Target::Parts, WindowState::Stopped,
         "Über keinen der beiden Netzwege kam seit 3 Sekunden ein Byte an"},
        {"trickled body once", Fault::TrickledBody, Target::SecondPartOnce, WindowState::Idle,
         "Download fertiggestellt"},
        {"cookie flood", Fault::CookieFlood, Target::All, WindowState::Idle,
         "Download fertiggestellt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(body);
        auto once = std::make_shared<std::atomic<bool>>(false);
        server.setFaults([&c, once](const RecordedRequest &r, int) {
            const auto range = r.header("Range");
            switch (c.target) {
            case Target::Parts:
                return range ? c.fault : Fault::None;
            case Target::SecondPartOnce:
                return range == "bytes=1000000-1999999" && !once->exchange(true) ? c.fault
                                                                                 : Fault::None;
            case Target::All:
                return c.fault;
            }
            return Fault::None;
        });
        const std::size_t before = server.requests().size();

        clickStart();
        ASSERT_TRUE(waitFor(
            [&] {
                return view.state != WindowState::Running &&
                       (view.overallStatus.startsWith("Downloads abgebrochen") ||
                        view.overallStatus == "Download fertiggestellt");
            },
            60000))
            << view.overallStatus.toStdString();
        EXPECT_EQ(view.state, c.end) << view.overallStatus.toStdString();
        EXPECT_TRUE(
            (view.overallStatus + view.overallDetails).contains(QString::fromUtf8(c.reason)))
            << view.overallStatus.toStdString() << view.overallDetails.toStdString();
        EXPECT_LE(longestPartFile(partFolder()), MB);
        if (c.end == WindowState::Idle && view.overallStatus == "Download fertiggestellt") {
            EXPECT_EQ(output(), body);
        }
        // However many cookies a server sets, a request head stays small.
        const auto requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_LT(requests[i].raw.size(), 64 * 1024);
        }

        // Clean up for the next server.
        if (view.state == WindowState::Stopped)
            restart();
        view.state = WindowState::Idle;
        view.errors.clear();
        QDir(partFolder()).removeRecursively();
        QFile::remove(projectFile());
        QFile::remove(outputFile());
    }
}

// A server whose every answer to a part has a head that cannot be read (a length with a sign)
// is there, only of no use: after the give-up time the job stops resumably and says so, naming
// the last answer, rather than blaming the paths.
TEST_F(HostileServerTest, AnswersThatCannotBeReadEndTheJobWithTheirOwnReason) {
    giveUpMs = 3000;
    restart();
    serve(randomBytes(3 * MB, 32));
    server.setHandler([](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (!r.header("Range"))
            return std::nullopt;
        return QByteArray(
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999999/3000000\r\n"
            "Content-Length: +1000000\r\n\r\n");
    });
    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Stopped, 60000)) << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Downloads abgebrochen: Die Antworten des Servers sind nicht lesbar. "
                             "Später weiter mit \"Projekt laden\"."));
    EXPECT_TRUE(view.overallDetails.contains(QStringLiteral("Ungültige Content-Length")))
        << view.overallDetails.toStdString();
}

// A probe that announces more than any disk holds is refused before a part is asked for.
TEST_F(HostileServerTest, AHugeAnnouncedSizeIsRefusedForLackOfRoom) {
    serve(randomBytes(3 * MB, 33));
    server.setFaults([](const RecordedRequest &r, int) {
        return r.header("Range") ? Fault::None : Fault::HugeContentLength;
    });
    clickStart();
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors.front().contains(QStringLiteral("nicht genug Platz")))
        << view.errors.front().toStdString();
    for (const auto &request : server.requests())
        EXPECT_FALSE(request.header("Range")) << request.raw.toStdString();
    clickStop();
    EXPECT_TRUE(waitForState(WindowState::Idle));
    EXPECT_FALSE(QFileInfo::exists(projectFile()));
}

TEST_F(HostileServerTest, ABodyLongerThanItsRangeStopsTheJobAndNeverPassesTheRange) {
    serve(randomBytes(3 * MB, 32));
    server.setHandler(overlongFirstPart);
    QDir().mkdir(partFolder());
    clickStart();
    // Such a server cannot serve this plan; what was downloaded stays all the same.
    ASSERT_TRUE(waitFor([&] { return view.overallStatus.startsWith("Downloads abgebrochen"); }))
        << view.overallStatus.toStdString();
    ASSERT_TRUE(waitForState(WindowState::Idle));
    EXPECT_TRUE(view.overallDetails.contains(QStringLiteral("mehr als die angefragten 1000000")))
        << view.overallDetails.toStdString();
    EXPECT_LE(longestPartFile(partFolder()), MB);
    EXPECT_TRUE(QFileInfo::exists(projectFile()));
}

// A server that sends a little of every part and then stays silent: each silence is a broken
// body of its part, so the job gives up with a reason instead of asking for ever.
TEST_F(HostileServerTest, AServerThatAlwaysStallsAfterALittleGivesUp) {
    limits.bodyWindow = 1s;
    restart();
    const QByteArray body = randomBytes(3 * MB, 34);
    serve(body);
    server.setHandler([&body](const RecordedRequest &r) -> std::optional<QByteArray> {
        const auto range = r.header("Range");
        if (!range)
            return std::nullopt;
        const qint64 first = range->mid(6, range->indexOf('-') - 6).toLongLong();
        // The head promises the whole part; 300 KB follow, then nothing.
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(first) +
               "-" + QByteArray::number(first + MB - 1) + "/" + QByteArray::number(body.size()) +
               "\r\nContent-Length: " + QByteArray::number(MB) + "\r\n\r\n" +
               body.mid(first, 300000);
    });
    clickStart();
    ASSERT_TRUE(waitFor([&] { return view.state != WindowState::Running; }, 120000))
        << view.overallStatus.toStdString();
    EXPECT_EQ(view.overallStatus,
              QStringLiteral("Downloads abgebrochen: Ein Teil bricht immer "
                             "wieder ab. Später weiter mit \"Projekt laden\"."));
    EXPECT_TRUE(view.overallDetails.contains(QStringLiteral("brach 5-mal mitten in der "
                                                            "Übertragung ab")))
        << view.overallDetails.toStdString();
    EXPECT_TRUE(view.overallDetails.contains(QStringLiteral("weniger als 16 KiB")))
        << view.overallDetails.toStdString();
    // Each of the three parts is asked for at most until one of them broke five times.
    int partRequests = 0;
    for (const auto &request : server.requests())
        partRequests += request.header("Range") ? 1 : 0;
    EXPECT_GE(partRequests, PartQueue::MaxBrokenBodies);
    EXPECT_LE(partRequests, 3 * (PartQueue::MaxBrokenBodies - 1) + 1);
}
