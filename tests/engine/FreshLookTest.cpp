/*
 * Tests how a fresh request decides whether a server still offers the resource whose first bytes
 * are already on disk. A byte sample is taken from the tail of a part file, a loopback server is
 * set up to answer in a given way, and one look over an HTTP client turns that answer into a
 * verdict, the differences found and a reason. The sample has to be taken before the look, and the
 * part file must still hold those bytes when the look runs. A second kind of look needs no sample:
 * it asks for two bytes around a claimed end to learn whether the resource stops there.
 */
#include "engine/evidence/FreshLook.h"
#include "IdentitySupport.h"
#include "engine/http/HttpClient.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Validators = ResourceOptions::Validators;
using Verdict = FreshLook::Verdict;

namespace {

// Size of the part on disk. It is larger than one sample, so the sample starts inside the part and
// not at byte 0; the literal range expected for each case further down depends on this value.
constexpr qint64 SamplePartBytes = 200000;

// Works on its own copy, so the validators set by the caller stay in place. The chunked flag is
// overwritten in both directions: leaving the argument out turns chunking off even if the options
// had it on.
ResourceOptions withoutRanges(ResourceOptions options, bool chunked = false) {
    options.honourRanges = false;
    options.chunked = chunked;
    return options;
}

} // namespace

// The job holds the first part of version 1 on disk; the server meanwhile serves what each case
// says. The look asks for the last 64 KiB of that part and judges by validators and bytes.
TEST(FreshLook, JudgesTheResourceByItsValidatorsAndABytesSample) {
    const QByteArray version1 = randomBytes(500000, 71);
    // Same length as version 1, so the size cannot give the change away and only the bytes can.
    QByteArray sameSizeOther = randomBytes(500000, 72);
    // The sampled bytes are the same as in version 1; only the total, 500004 instead of 500000,
    // shows the change.
    const QByteArray longer = version1 + "mehr";
    const ResourceIdentity recordedBoth{500000, ResourceOptions::etagOf(1),
                                        ResourceOptions::lastModifiedOf(1)};
    // Trailing fields left out of a row mean verdict Same with no differences. Two rows depend on
    // where the file ends relative to the sample 134464-199999: a file of 100000 bytes ends before
    // its first byte, which gives a 416, while one of 199900 bytes still delivers 134464-199899
    // and names its smaller total. Both count as a changed size. The 19-byte page sent as a 200
    // does not: it is too short to compare, so the verdict stays Unknown although 500000 was
    // recorded.
    const struct {
        const char *what;
        QByteArray served;
        ResourceOptions options;
        TestHttpServer::Fault fault = TestHttpServer::Fault::None;
        AcceptedValidators accepted = {};
        ResourceIdentity recorded = {};
        Verdict verdict = Verdict::Same;
        Discrepancies differs = {};
    } cases[] = {
        {"the recorded resource", version1, ResourceOptions::versioned(1), {}, {}, recordedBoth},
        {"another node's ETag over the same bytes",
         version1,
         ResourceOptions::versioned(2, Validators::ETag),
         {},
         {},
         recordedBoth,
         Verdict::Changed,
         Discrepancy::ETag},
        {"an ETag the cluster flips to",
         version1,
         ResourceOptions::versioned(2, Validators::ETag),
         {},
         {{ResourceOptions::etagOf(2)}, {}},
         recordedBoth},
        {"the same size, no validators, other bytes",
         sameSizeOther,
         {},
         {},
         {},
         identity(500000),
         Verdict::Changed,
         Discrepancy::Body},
        {"no identity recorded, the same bytes", version1, {}, {}, {}, {}},
        {"no identity recorded, other bytes",
         sameSizeOther,
         {},
         {},
         {},
         {},
         Verdict::Changed,
         Discrepancy::Body},
        {"a longer file",
         longer,
         {},
         {},
         {},
         identity(500000),
         Verdict::Changed,
         Discrepancy::Size},
        {"a server without ranges, the same bytes",
         version1,
         withoutRanges(ResourceOptions::versioned(1)),
         {},
         {},
         recordedBoth},
        {"a chunked 200 of another file",
         sameSizeOther,
         withoutRanges({}, true),
         {},
         {},
         {},
         Verdict::Changed,
         Discrepancy::Body},
        {"a 200 too short for the sample (a proxy's page)",
         QByteArray("<html>Fehler</html>"),
         withoutRanges({}),
         {},
         {},
         identity(500000),
         Verdict::Unknown},
        {"a failing path",
         version1,
         {},
         TestHttpServer::Fault::Status503,
         {},
         recordedBoth,
         Verdict::Unknown},
        {"a 206 from another byte",
         version1,
         {},
         TestHttpServer::Fault::None,
         {},
         recordedBoth,
         Verdict::Unknown},
        {"a file too short for the bytes on disk (416)",
         version1.left(100000),
         {},
         {},
         {},
         recordedBoth,
         Verdict::Changed,
         Discrepancy::Size},
        {"a file that ends inside the sample (a short range naming its size)",
         version1.left(SamplePartBytes - 100),
         {},
         {},
         {},
         recordedBoth,
         Verdict::Changed,
         Discrepancy::Size},
        {"a connection closed without an answer",
         version1,
         {},
         TestHttpServer::Fault::ResetBeforeResponse,
         {},
         recordedBoth,
         Verdict::Unknown},
    };
    TempDir dir;
    const QString partFile = dir.file(QStringLiteral("1"));
    // The part begins at byte 0 of the resource, so positions in this file and in the resource are
    // the same.
    dir.write(QStringLiteral("1"), version1.left(SamplePartBytes));
    const auto sample = ByteSample::tailOf(partFile, 0);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->first, SamplePartBytes - ByteSample::DefaultBytes);
    EXPECT_EQ(sample->length, ByteSample::DefaultBytes);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps the request count below to this case alone.
        TestHttpServer server;
        server.addResource("/file", c.served, c.options);
        const auto fault = c.fault;
        server.setFaults([fault](const RecordedRequest &, int) { return fault; });
        // The row is picked by its text, so renaming it in the table without changing this line
        // would leave the case with the ordinary answer.
        if (QByteArray(c.what) == "a 206 from another byte")
            server.setHandler([&](const RecordedRequest &) -> std::optional<QByteArray> {
                // The body has exactly the length asked for and the head agrees with it; only the
                // start, byte 1 instead of 134464, is wrong.
                const QByteArray body(ByteSample::DefaultBytes, 'x');
                return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1-65536/500000\r\n"
                       "Content-Length: 65536\r\n\r\n" +
                       body;
            });
        HttpClient client({5s, 5s, 5s});
        int progressEvents = 0;
        client.onWork = [&progressEvents](qint64) { ++progressEvents; };
        const FreshLook look(client, server.url("/file"), "Zelvane-Test");
        const FreshLook::Result result = look.look(c.recorded, *sample, c.accepted);

        EXPECT_EQ(result.verdict, c.verdict) << result.reason.toStdString();
        EXPECT_EQ(result.differs, c.differs) << result.reason.toStdString();
        // A verdict other than Same has to come with an explanation.
        if (c.verdict != Verdict::Same) {
            EXPECT_FALSE(result.reason.isEmpty());
        }
        // Exactly the sample's range was asked for, once; the slot's progress stayed quiet.
        const auto requests = server.requests();
        // Has to stop the test on a mismatch, because front() on an empty list is undefined.
        ASSERT_EQ(requests.size(), 1u);
        // 200000 - 65536 = 134464, and the last byte is inclusive, hence 199999.
        EXPECT_EQ(requests.front().header("Range"), QByteArray("bytes=134464-199999"));
        EXPECT_EQ(progressEvents, 0);
        // The callback must still be installed after the look, so that later transfers on the same
        // client report progress again.
        EXPECT_TRUE(client.onWork);
    }
}

TEST(FreshLook, ASampleTheDiskNoLongerHoldsGivesNoVerdictAndNoRequest) {
    TempDir dir;
    dir.write(QStringLiteral("1"), randomBytes(1000, 73));
    // The second argument is the position in the resource where the part begins. The file is
    // shorter than a full sample, so all of its 1000 bytes are taken, as 5000-5999.
    auto sample = ByteSample::tailOf(dir.file(QStringLiteral("1")), 5000);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->first, 5000);
    EXPECT_EQ(sample->length, 1000);
    // No file of this name was written, so there is no sample either.
    EXPECT_FALSE(ByteSample::tailOf(dir.file(QStringLiteral("2")), 0));

    // Cuts the file after the sample was taken: resource bytes 5500-5999 are gone from disk.
    QFile::resize(sample->file, 500);
    TestHttpServer server;
    server.addResource("/file", randomBytes(10000, 73));
    HttpClient client({5s, 5s, 5s});
    const auto result = FreshLook(client, server.url("/file"), "x").look({}, *sample);
    EXPECT_EQ(result.verdict, Verdict::Unknown);
    EXPECT_TRUE(result.reason.contains(QStringLiteral("enthält die Bytes 5000-5999 nicht mehr")))
        << result.reason.toStdString();
    // The disk is checked before the server is asked, so a lost sample costs no request.
    EXPECT_TRUE(server.requests().empty());
}

// A 416 to the bytes on disk is a changed file, and its reason says what the 416 named: another
// size, or the recorded size itself, which contradicts the 416 and is not told as a difference.
TEST(FreshLook, A416ForTheBytesOnDiskSaysWhatItNamed) {
    TempDir dir;
    dir.write(QStringLiteral("1"), randomBytes(100000, 75));
    // 100000 - 65536 = 34464, which is the start of the range that the expected reasons name.
    const auto sample = ByteSample::tailOf(dir.file(QStringLiteral("1")), 0);
    ASSERT_TRUE(sample);
    const struct {
        const char *named;
        QString reason;
    } cases[] = {
        {"400000", QStringLiteral("Größe 400000 statt 500000 Bytes (416)")},
        {"500000", QStringLiteral("416 für die schon geladenen Bytes 34464-99999 einer Datei von "
                                  "500000 Bytes")},
        {"*", QStringLiteral("416 für die schon geladenen Bytes 34464-99999")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.named);
        TestHttpServer server;
        // A QByteArray is needed for the concatenation in the handler; a string literal and a
        // plain char pointer cannot be added.
        const QByteArray named = c.named;
        server.setHandler([named](const RecordedRequest &) -> std::optional<QByteArray> {
            return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + named +
                   "\r\nContent-Length: 0\r\n\r\n";
        });
        HttpClient client({5s, 5s, 5s});
        const auto result =
            FreshLook(client, server.url("/file"), "x").look(identity(500000), *sample);
        EXPECT_EQ(result.verdict, Verdict::Changed);
        // Compared in full, so a change to the wording of these reasons has to be made here too.
        EXPECT_EQ(result.reason, c.reason);
    }
}

// The look right past a claimed end asks for that byte and the one before: the one before alone
// says the resource ends there, both say it goes on, a 416 says it ends earlier still (a file
// that shrank); anything else is no verdict.
TEST(FreshLook, AskingForTheByteRightPastAClaimedEnd) {
    using Kind = FreshLook::EndResult::Kind;
    // The resource has 300000 bytes, 0 to 299999. Asking at 300000 covers 299999-300000 and brings
    // one byte, so the end is confirmed; at 299999 both bytes arrive; at 400000 the range starts
    // past the end and draws a 416.
    const struct {
        const char *what;
        qint64 byte;
        TestHttpServer::Fault fault;
        Kind kind;
    } cases[] = {
        {"the end", 300000, TestHttpServer::Fault::None, Kind::PastEnd},
        {"inside the file", 299999, TestHttpServer::Fault::None, Kind::Present},
        {"before it", 400000, TestHttpServer::Fault::None, Kind::EndsBefore},
        {"a failing path", 300000, TestHttpServer::Fault::Status503, Kind::Unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer server;
        server.addResource("/file", randomBytes(300000, 74));
        const auto fault = c.fault;
        server.setFaults([fault](const RecordedRequest &, int) { return fault; });
        HttpClient client({5s, 5s, 5s});
        const auto result = FreshLook(client, server.url("/file"), "x").endAt(c.byte);
        EXPECT_EQ(result.kind, c.kind) << result.reason.toStdString();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The byte before is what separates the outcomes: a request for byte 300000 alone would
        // get a 416 both from a file that ends exactly there and from one that shrank.
        EXPECT_EQ(requests.front().header("Range"),
                  "bytes=" + QByteArray::number(c.byte - 1) + "-" + QByteArray::number(c.byte));
    }
}
