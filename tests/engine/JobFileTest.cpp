#include "engine/disk/JobFile.h"
#include "IdentitySupport.h"
#include "common/AppError.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include "support/ErrorText.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class JobFileTest : public ::testing::Test {
protected:
    JobFileTest() { QDir(dir.path()).mkdir(QStringLiteral("x.tar.tmp")); }

    JobRecord record() const {
        JobRecord r;
        r.outputFile = dir.file(QStringLiteral("x.tar.gz"));
        r.url = QStringLiteral("http://host:8080/x.tar.gz?a=1");
        r.partSizeMB = 1;
        r.partCount = 6;
        r.identity = {5500000, "W/\"v1\"", "Mon, 01 Jan 2024 10:00:00 GMT"};
        r.joinedParts = 2;
        r.complete = {{{0, PartDigest{1000000, 0x0123456789abcdefULL, true}},
                       {3, PartDigest{1000000, 0, false}},
                       {5, PartDigest{500000, 7, true}}}};
        return r;
    }
    // The file of a record as this version writes it, with one line replaced.
    QByteArray fileWith(int line, const QByteArray &text) const {
        QList<QByteArray> lines = {"zelvane-job 1",
                                   "output=" + record().outputFile.toUtf8(),
                                   "url=http://host/x.tar.gz",
                                   "part-size-mb=1",
                                   "part-count=6",
                                   "size=5500000",
                                   "etag=\"v1\"",
                                   "last-modified=Mon, 01 Jan 2024 10:00:00 GMT",
                                   "joined-parts=0"};
        if (line > 0)
            lines[line - 1] = text;
        return lines.join('\n') + '\n';
    }

    TempDir dir;
    const QString folder = dir.file(QStringLiteral("x.tar.tmp"));
    const QString job = folder + QStringLiteral("/job");
};

TEST_F(JobFileTest, WritesOneValuePerLineAndReadsItBack) {
    writeJobFile(folder, record());
    EXPECT_EQ(dir.read(QStringLiteral("x.tar.tmp/job")),
              "zelvane-job 2\n"
              "output=" +
                  record().outputFile.toUtf8() +
                  "\n"
                  "url=http://host:8080/x.tar.gz?a=1\n"
                  "part-size-mb=1\n"
                  "part-count=6\n"
                  "size=5500000\n"
                  "etag=W/\"v1\"\n"
                  "last-modified=Mon, 01 Jan 2024 10:00:00 GMT\n"
                  "joined-parts=2\n"
                  "complete-parts=3\n"
                  "part=1 1000000 0123456789abcdef\n"
                  "part=4 1000000 -\n"
                  "part=6 500000 0000000000000007\n");
    EXPECT_EQ(readJobFile(folder), record());

    // A cluster's values taken for the resource, after the parts.
    JobRecord cluster = record();
    cluster.accepted = {{"\"n2\"", "\"n3\""}, {"Tue, 02 Jan 2024 10:00:00 GMT"}};
    writeJobFile(folder, cluster);
    EXPECT_TRUE(dir.read(QStringLiteral("x.tar.tmp/job"))
                    .endsWith("accepted-etag=\"n2\"\naccepted-etag=\"n3\"\n"
                              "accepted-last-modified=Tue, 02 Jan 2024 10:00:00 GMT\n"));
    EXPECT_EQ(readJobFile(folder), cluster);
    EXPECT_EQ(QFileInfo(job).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0)
        << "the URL may carry a token: the file is its owner's only";

    // What is not known stays empty, and reads back as not known.
    JobRecord unknown = record();
    unknown.identity = {};
    unknown.joinedParts = 0;
    unknown.complete = std::map<int, PartDigest>{};
    writeJobFile(folder, unknown);
    EXPECT_TRUE(dir.read(QStringLiteral("x.tar.tmp/job")).contains("\nsize=\netag=\n"));
    EXPECT_EQ(readJobFile(folder), unknown);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("job")})
        << "no temporary file stays";
}

TEST_F(JobFileTest, NeverWritesAPasswordNorThroughALink) {
    dir.write(QStringLiteral("elsewhere"), "keep");
    QFile::link(dir.file(QStringLiteral("elsewhere")), job);
    JobRecord r = record();
    r.url = QStringLiteral("http://alice:s3cret@host/x.tar.gz");
    r.outputFile = dir.path() + QStringLiteral("/./sub/../x.tar.gz");
    writeJobFile(folder, r);

    EXPECT_EQ(dir.read(QStringLiteral("elsewhere")), "keep");
    EXPECT_FALSE(QFileInfo(job).isSymLink());
    EXPECT_FALSE(dir.read(QStringLiteral("x.tar.tmp/job")).contains("s3cret"));
    const auto back = readJobFile(folder);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->url, QStringLiteral("http://host/x.tar.gz"));
    EXPECT_EQ(back->outputFile, record().outputFile);

    r.outputFile = dir.file(QStringLiteral("evil\n.bin"));
    EXPECT_TRUE(errorText([&] { writeJobFile(folder, r); }).contains("Steuerzeichen"));
    EXPECT_EQ(readJobFile(folder)->outputFile, record().outputFile) << "the old record stays";
}

TEST_F(JobFileTest, AFolderWithoutAJobFileHasNoRecord) {
    EXPECT_FALSE(readJobFile(folder).has_value());
    EXPECT_FALSE(readJobFile(dir.file(QStringLiteral("missing.tmp"))).has_value());
    EXPECT_FALSE(checkPartFolderOwner(folder, record().outputFile, record().url, 1).has_value());
}

TEST_F(JobFileTest, RefusesAnyFileItDidNotWriteItself) {
    const struct {
        const char *what;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"another program's", "hello\n", "sie stammt nicht von Zelvane"},
        {"empty", "", "sie stammt nicht von Zelvane"},
        {"a later version", "zelvane-job 3\nwhatever=1\n",
         "sie stammt von einer anderen Zelvane-Version"},
        {"cut off", fileWith(0, {}).chopped(1), "sie hat nicht die 9 Zeilen einer Auftragsdatei"},
        {"one line more", fileWith(0, {}) + "x=1\n",
         "sie hat nicht die 9 Zeilen einer Auftragsdatei"},
        {"lines swapped", fileWith(2, "url=http://host/x.tar.gz"), "Zeile 2 ist ungültig"},
        {"relative output", fileWith(2, "output=x.tar.gz"), "Zeile 2 ist ungültig"},
        {"output not UTF-8", fileWith(2, "output=/dl/\xff.gz"), "Zeile 2 ist ungültig"},
        {"output cut in a character", fileWith(2, "output=/dl/x.gz\xc3"), "Zeile 2 ist ungültig"},
        {"URL cut in a character", fileWith(3, "url=http://host/x\xf2"), "Zeile 3 ist ungültig"},
        {"carriage returns", fileWith(0, {}).replace("\n", "\r\n"), "Zeile 1 ist ungültig"},
        {"a carriage return in a value", fileWith(3, "url=http://host/x\r"),
         "Zeile 3 ist ungültig"},
        {"URL with a password", fileWith(3, "url=http://a:b@host/x"), "Zeile 3 ist ungültig"},
        {"part size 0", fileWith(4, "part-size-mb=0"), "Zeile 4 ist ungültig"},
        {"part size beyond the plan", fileWith(4, "part-size-mb=2148"), "Zeile 4 ist ungültig"},
        {"part size with a leading zero", fileWith(4, "part-size-mb=01"), "Zeile 4 ist ungültig"},
        {"no parts", fileWith(5, "part-count=0"), "Zeile 5 ist ungültig"},
        {"negative size", fileWith(6, "size=-1"), "Zeile 6 ist ungültig"},
        {"size with a sign", fileWith(6, "size=+5"), "Zeile 6 ist ungültig"},
        {"tab in the ETag", fileWith(7, "etag=\"a\tb\""), "Zeile 7 ist ungültig"},
        {"overlong Last-Modified", fileWith(8, "last-modified=" + QByteArray(1025, 'x')),
         "Zeile 8 ist ungültig"},
        {"joined more than there are", fileWith(9, "joined-parts=7"), "Zeile 9 ist ungültig"},
        {"a complete part out of the plan's order",
         fileWith(0, {}).replace("zelvane-job 1", "zelvane-job 2") +
             "complete-parts=2\npart=2 1000000 -\npart=1 1000000 -\n",
         "Zeile 12 ist ungültig"},
        {"a complete part past the plan",
         fileWith(0, {}).replace("zelvane-job 1", "zelvane-job 2") +
             "complete-parts=1\npart=7 1000000 -\n",
         "Zeile 11 ist ungültig"},
        {"a complete part longer than a part",
         fileWith(0, {}).replace("zelvane-job 1", "zelvane-job 2") +
             "complete-parts=1\npart=1 1000001 -\n",
         "Zeile 11 ist ungültig"},
        {"a checksum that is no hex number",
         fileWith(0, {}).replace("zelvane-job 1", "zelvane-job 2") +
             "complete-parts=1\npart=1 1000000 0123456789ABCDEF\n",
         "Zeile 11 ist ungültig"},
        {"an accepted ETag after an accepted Last-Modified",
         fileWith(0, {}).replace("zelvane-job 1", "zelvane-job 2") +
             "complete-parts=0\naccepted-last-modified=x\naccepted-etag=\"a\"\n",
         "Zeile 12 ist ungültig"},
        {"an empty accepted value",
         fileWith(0, {}).replace("zelvane-job 1", "zelvane-job 2") +
             "complete-parts=0\naccepted-etag=\n",
         "Zeile 11 ist ungültig"},
        {"fewer complete parts than counted",
         fileWith(0, {}).replace("zelvane-job 1", "zelvane-job 2") +
             "complete-parts=2\npart=1 1000000 -\n",
         "sie hat nicht die 12 Zeilen einer Auftragsdatei"},
    };
    const QString message = QStringLiteral(
        "Der Teileordner %1 enthält eine Auftragsdatei, die Zelvane nicht lesen kann (%2). Bitte "
        "prüfen, zu welchem Download der Ordner gehört, und ihn entfernen, wenn seine Teile nicht "
        "mehr gebraucht werden.");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dir.write(QStringLiteral("x.tar.tmp/job"), c.bytes);
        EXPECT_EQ(errorText([&] { readJobFile(folder); }), message.arg(folder, c.reason));
    }
    // The well-formed file these cases start from is read: one of the first format, whose
    // complete parts the project file's line 5 counts.
    dir.write(QStringLiteral("x.tar.tmp/job"), fileWith(0, {}));
    const auto first = readJobFile(folder);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->complete.has_value());

    // A file larger than any record is not read at all.
    dir.write(QStringLiteral("x.tar.tmp/job"), "zelvane-job 2\n");
    QFile(job).resize(MaxJobFileBytes + 1);
    EXPECT_EQ(errorText([&] { readJobFile(folder); }),
              message.arg(folder, QStringLiteral("sie ist größer als 64 MiB")));

    // Something other than a plain file at its name.
    QFile::remove(job);
    QFile::link(dir.file(QStringLiteral("elsewhere")), job);
    EXPECT_EQ(errorText([&] { readJobFile(folder); }),
              message.arg(folder, QStringLiteral("sie ist eine symbolische Verknüpfung")));
    QFile::remove(job);
    QDir(folder).mkdir(QStringLiteral("job"));
    EXPECT_EQ(errorText([&] { readJobFile(folder); }),
              message.arg(folder, QStringLiteral("sie ist keine gewöhnliche Datei")));
}

TEST_F(JobFileTest, RemovingLeavesOnlyThePartsAndForgetsACutOffWrite) {
    writeJobFile(folder, record());
    dir.write(QStringLiteral("x.tar.tmp/.job.0123abcd.tmp"), "cut off");
    dir.write(QStringLiteral("x.tar.tmp/1"), "part");
    removeJobFile(folder);
    removeJobFile(folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("1")});
}

TEST_F(JobFileTest, APartFolderServesOnlyTheJobItBelongsTo) {
    writeJobFile(folder, record());
    const QString gz = record().outputFile;
    const QString url = record().url;
    const QString owner =
        QStringLiteral("Der Teileordner %1 gehört zum Download von %2").arg(folder, gz);
    const QString advice = QStringLiteral(
        "Bitte jenen Download erst fertigstellen oder eine andere Ausgabedatei wählen.");
    const struct {
        const char *what;
        QString output;
        QString url;
        int partSizeMB;
        QString message; // empty: the folder is this job's
    } cases[] = {
        {"the same job", gz, url, 1, {}},
        {"the same output written another way", dir.path() + "/sub/../x.tar.gz", url, 1, {}},
        {"the same URL with a user before its host",
         gz,
         "http://alice:pw@host:8080/x.tar.gz?a=1",
         1,
         {}},
        {"another output", dir.file("x.tar.xz"), url, 1,
         owner + "; seine Teile würden sich mit denen von " + dir.file("x.tar.xz") + " mischen. " +
             advice},
        {"another URL", gz, "http://mirror/x.tar.gz", 1,
         owner + " aus " + url +
             ", nicht aus http://mirror/x.tar.gz; die Teile würden sich "
             "mischen. " +
             advice},
        {"another part size", gz, url, 5,
         owner + " mit Teilen von 1 MB, nicht 5 MB; die Teile würden sich mischen. Bitte den "
                 "Download mit \"Projekt laden\" fortsetzen oder eine andere Ausgabedatei "
                 "wählen."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<JobRecord> owned;
        const QString message =
            errorText([&] { owned = checkPartFolderOwner(folder, c.output, c.url, c.partSizeMB); });
        if (c.message.isEmpty()) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_EQ(owned, record());
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

} // namespace
