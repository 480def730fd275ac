#include "storage/ProjectFile.h"
#include "storage/LastJobFile.h"
#include "storage/PasswordField.h"
#include "support/ErrorText.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

static void PrintTo(const JobEntries &e, std::ostream *os) {
    *os << '{' << e.url.toStdString() << '|' << e.user.toStdString() << '|'
        << e.password.toStdString() << '|' << e.outputFile.toStdString() << '}';
}

static void PrintTo(const ProjectFileData &d, std::ostream *os) {
    *os << '{' << d.entries.url.toStdString() << '|' << d.entries.user.toStdString() << '|'
        << d.entries.password.toStdString() << '|' << d.entries.outputFile.toStdString() << '|'
        << d.partsHandedOut << '|' << d.partCount << '|' << d.partSizeMB << '}';
}

namespace {

const JobEntries Untouched{"alt-url", "alt-user", "alt-pass", "alt-out"};
const ProjectFileData UntouchedData{Untouched, -1, -1, -1};

QByteArray projectLines(const QByteArray &line5, const QByteArray &line6, const QByteArray &line7) {
    return "http://127.0.0.1/a.iso\r\nich\r\n" + EncodePasswordField("pw").toLatin1() +
           "\r\n/dl/a.iso\r\n" + line5 + "\r\n" + line6 + "\r\n" + line7 + "\r\n";
}

const JobEntries FileEntries{"http://127.0.0.1/a.iso", "ich", "pw", "/dl/a.iso"};

} // namespace

TEST(ProjectFile, WritesSevenLinesOwnerOnlyAndReadsThemBack) {
    TempDir dir;
    const QString path = dir.file("a.iso.pfg");
    const ProjectFileData cases[] = {
        {{"http://127.0.0.1:8080/a b.iso", "", "", "/dl/a.iso"}, 0, 12, 5},
        {{QString::fromUtf8("http://h/ü"), "user", QString::fromUtf8("pässword"), "/d/ü"},
         7,
         7,
         -3},
    };
    for (const auto &data : cases) {
        writeProjectFile(path, data);
        EXPECT_EQ(modeOf(path), 0600);
        ProjectFileData back = UntouchedData;
        readProjectFile(path, back);
        EXPECT_EQ(back, data);
    }
    writeProjectFile(path, cases[0]);
    EXPECT_EQ(dir.read("a.iso.pfg"),
              QByteArray("http://127.0.0.1:8080/a b.iso\r\n\r\n\r\n/dl/a.iso\r\n0\r\n12\r\n5\r\n"));
}

TEST(ProjectFile, ReadsLineByLineAndStopsAtTheFirstFailure) {
    const ProjectFileData full{FileEntries, 3, 10, 8};
    const struct {
        const char *name;
        QByteArray bytes;
        QString error;
        ProjectFileData expected;
    } cases[] = {
        {"complete", projectLines("3", "10", "8"), {}, full},
        {"lf only", projectLines("3", "10", "8").replace("\r\n", "\n"), {}, full},
        {"cr only", projectLines("3", "10", "8").replace("\r\n", "\r"), {}, full},
        {"eighth line ignored", projectLines("3", "10", "8") + "mehr\r\n", {}, full},
        {"six lines",
         projectLines("3", "10", "8").chopped(3),
         "Listenindex überschreitet das Maximum (6)",
         {FileEntries, 3, 10, -1}},
        {"hex part count", projectLines("3", "$10", "8"), {}, {FileEntries, 3, 16, 8}},
        {"leading blank", projectLines("3", " 7", "8"), {}, {FileEntries, 3, 7, 8}},
        {"trailing blank",
         projectLines("3", "7 ", "8"),
         "'7 ' ist kein gültiger Integerwert",
         {FileEntries, 3, -1, -1}},
        {"empty line 5",
         projectLines("", "10", "8"),
         "'' ist kein gültiger Integerwert",
         {FileEntries, -1, -1, -1}},
        {"empty file", "", "Listenindex überschreitet das Maximum (0)", UntouchedData},
        {"two lines",
         "u\r\nv\r\n",
         "Listenindex überschreitet das Maximum (2)",
         {{"u", "v", "alt-pass", "alt-out"}, -1, -1, -1}},
    };
    TempDir dir;
    for (const auto &c : cases) {
        dir.write("p.pfg", c.bytes);
        ProjectFileData data = UntouchedData;
        EXPECT_EQ(errorText([&] { readProjectFile(dir.file("p.pfg"), data); }), c.error) << c.name;
        EXPECT_EQ(data, c.expected) << c.name;
    }
}

TEST(ProjectFile, MissingFileCannotBeOpened) {
    TempDir dir;
    ProjectFileData data = UntouchedData;
    const QString path = dir.file("weg.pfg");
    EXPECT_EQ(errorText([&] { readProjectFile(path, data); }),
              QStringLiteral("Datei %1 kann nicht geöffnet werden. Das System kann die "
                             "angegebene Datei nicht finden.")
                  .arg(path));
    EXPECT_EQ(data, UntouchedData);
}

TEST(ProjectFile, DeleteRemovesOnlyAFile) {
    TempDir dir;
    dir.write("a.pfg", "x\r\n");
    QDir(dir.path()).mkdir("b.pfg");
    deleteProjectFile(dir.file("a.pfg"));
    deleteProjectFile(dir.file("a.pfg")); // already gone: silent
    deleteProjectFile(dir.file("b.pfg"));
    EXPECT_FALSE(QFileInfo::exists(dir.file("a.pfg")));
    EXPECT_TRUE(QFileInfo(dir.file("b.pfg")).isDir());
}

TEST(LastJobFile, WritesFourLinesOwnerOnlyAndReadsThemBack) {
    TempDir dir;
    const QString path = dir.file("Project.dat");
    const JobEntries entries{"http://127.0.0.1/x", "", "", "/dl/x"};
    writeLastJobFile(path, entries);
    EXPECT_EQ(dir.read("Project.dat"), QByteArray("http://127.0.0.1/x\r\n\r\n\r\n/dl/x\r\n"));
    EXPECT_EQ(modeOf(path), 0600);
    JobEntries back = Untouched;
    EXPECT_TRUE(readLastJobFile(path, back));
    EXPECT_EQ(back, entries);

    dir.write("Project.dat", projectLines("3", "10", "8")); // lines after the fourth are ignored
    EXPECT_TRUE(readLastJobFile(path, back));
    EXPECT_EQ(back, FileEntries);
}

TEST(LastJobFile, NoFileIsNoErrorButAShortFileIs) {
    TempDir dir;
    JobEntries entries = Untouched;
    EXPECT_FALSE(readLastJobFile(dir.file("Project.dat"), entries));
    QDir(dir.path()).mkdir("Project.dat");
    EXPECT_FALSE(readLastJobFile(dir.file("Project.dat"), entries));
    EXPECT_EQ(entries, Untouched);

    dir.write("short.dat", "u\r\nme\r\n" + EncodePasswordField("pw").toLatin1() + "\r\n");
    EXPECT_EQ(errorText([&] { readLastJobFile(dir.file("short.dat"), entries); }),
              QStringLiteral("Listenindex überschreitet das Maximum (3)"));
    EXPECT_EQ(entries, (JobEntries{"u", "me", "pw", "alt-out"}));
}

// A password typed into the URL reaches neither file: the URL loses its user information, the
// password field holds only what the password entry held.
TEST(LastJobFile, AndProjectFileStoreTheUrlWithoutUserInformation) {
    TempDir dir;
    const JobEntries typed{"http://alice:s3cret@127.0.0.1:8080/a@b.iso", "bob", "pw", "/dl/a.iso"};
    const JobEntries stored{"http://127.0.0.1:8080/a@b.iso", "bob", "pw", "/dl/a.iso"};
    writeLastJobFile(dir.file("Project.dat"), typed);
    writeProjectFile(dir.file("a.iso.pfg"), ProjectFileData{typed, 0, 3, 5});
    for (const char *name : {"Project.dat", "a.iso.pfg"}) {
        EXPECT_FALSE(dir.read(name).contains("s3cret")) << name;
        EXPECT_FALSE(dir.read(name).contains("alice")) << name;
    }
    JobEntries back = Untouched;
    EXPECT_TRUE(readLastJobFile(dir.file("Project.dat"), back));
    EXPECT_EQ(back, stored);
    ProjectFileData data = UntouchedData;
    readProjectFile(dir.file("a.iso.pfg"), data);
    EXPECT_EQ(data, (ProjectFileData{stored, 0, 3, 5}));
}
