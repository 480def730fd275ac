/*
 * Checks the list of text lines that the storage code keeps in small files: parsing bytes into
 * lines, writing them back with CR LF, and loading and saving through the file system. The file
 * tests each work in a temporary folder of their own and compare the complete German error texts,
 * including the path and the reason. Several also list the folder afterwards, because a failed
 * save must leave neither a partial nor a temporary file.
 */
#include "storage/LineList.h"
#include "support/ErrorText.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Reads through count() and line(), so tests can compare whole lists and a wrong number of lines
// shows up as well as wrong text.
QStringList linesOf(const LineList &list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.line(i);
    return out;
}

} // namespace

// CR LF is one break, but LF followed by CR is two, so "a\n\rb" has an empty line in the middle. A
// break at the end starts no further line: "\r\n" is one empty line, while no bytes are no lines.
// A NUL ends the parsing, keeping what came before it on its line; those rows give a length, as a
// plain literal would stop at the NUL.
TEST(LineList, SplitsAtEveryKindOfLineBreak) {
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\nb", {"a", "b"}},
        {QByteArray("a\r\nb\0c\r\nd", 10), {"a", "b"}},
        {QByteArray("\0a\r\n", 4), {}},
        {"", {}},
        {"\r\n", {""}},
        {"\xc3\xbc \t", {QString::fromUtf8("ü \t")}},
    };
    // Printed as hex, since the rows differ mostly in control characters.
    for (const auto &c : cases)
        EXPECT_EQ(linesOf(LineList::parse(c.bytes)), c.lines) << c.bytes.toHex().toStdString();
}

TEST(LineList, SerializesEveryLineWithCrLf) {
    LineList list;
    list.append(QStringLiteral("http://h/ü"));
    list.append(QString());
    // The smallest int, written as a subtraction because 2147483648 alone does not fit an int.
    list.appendInt(-2147483647 - 1);
    list.appendInt(0);
    const QByteArray bytes = list.serialize();
    EXPECT_EQ(bytes, QByteArray("http://h/\xc3\xbc\r\n\r\n-2147483648\r\n0\r\n"));
    // Compares the lines rather than the bytes: the null string appended above comes back as an
    // empty line in its place, so the indexes after it do not shift.
    EXPECT_EQ(linesOf(LineList::parse(bytes)), linesOf(list));
    EXPECT_EQ(LineList().serialize(), QByteArray());
}

// Indexes start at 0, so 2 is the first one past a list of two lines, and the message gives the
// index asked for, not the count.
TEST(LineList, MissingLineNamesItsIndex) {
    const LineList list = LineList::parse("a\r\nb\r\n");
    EXPECT_EQ(errorText([&] { list.line(2); }),
              QStringLiteral("Listenindex überschreitet das Maximum (2)"));
    EXPECT_EQ(errorText([&] { LineList().intLine(0); }),
              QStringLiteral("Listenindex überschreitet das Maximum (0)"));
}

TEST(LineList, SaveAndLoadGoThroughTheFile) {
    TempDir dir;
    LineList list;
    list.append(QStringLiteral("eins"));
    list.appendInt(42);
    list.save(dir.file("x.dat"));
    EXPECT_EQ(dir.read("x.dat"), QByteArray("eins\r\n42\r\n"));
    const LineList loaded = LineList::load(dir.file("x.dat"));
    EXPECT_EQ(loaded.line(0), QStringLiteral("eins"));
    EXPECT_EQ(loaded.intLine(1), 42);
}

TEST(LineList, FailuresNameTheFileAndTheSystemReason) {
    TempDir dir;
    dir.write("plain", "x");
    QDir(dir.path()).mkdir("folder");
    LineList list;
    list.append(QStringLiteral("a"));

    const QString missing = dir.file("missing.dat");
    EXPECT_EQ(errorText([&] { LineList::load(missing); }),
              QStringLiteral("Datei %1 kann nicht geöffnet werden. Das System kann die "
                             "angegebene Datei nicht finden.")
                  .arg(missing));

    const struct {
        QString path;
        QString reason;
    } createCases[] = {
        {dir.file("nope/x.dat"), "Das System kann den angegebenen Pfad nicht finden."},
        {dir.file("plain/x.dat"), "Das System kann den angegebenen Pfad nicht finden."},
        {dir.file("folder"), "Der Pfad ist ein Ordner."},
    };
    // A missing parent folder and a plain file used as a folder give the same reason.
    for (const auto &c : createCases)
        EXPECT_EQ(
            errorText([&] { list.save(c.path); }),
            QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2").arg(c.path, c.reason));
    // Hidden entries are listed too, so a leftover temporary file would be seen. The missing
    // folder "nope" must not have been created either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"folder", "plain"}));
}

TEST(LineList, LoadTakesOnlyASmallPlainFile) {
    TempDir dir;
    QDir(dir.path()).mkdir("folder");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe")).constData(), 0600), 0);
    // One byte over the limit here and exactly at it in the next file, so that a comparison off by
    // one fails a check.
    dir.write("big.dat", QByteArray(MaxStoredFileBytes + 1, 'x'));
    dir.write("fits.dat", QByteArray(MaxStoredFileBytes, 'x'));
    {
        // Sparse: it would take far more memory than there is if it were read whole.
        QFile huge(dir.file("huge.dat"));
        // 2^36 bytes are 64 GiB.
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 36));
    }
    const QString tooLarge = QStringLiteral("Die Datei ist größer als 64 KiB.");
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {dir.file("missing.dat"), "Das System kann die angegebene Datei nicht finden."},
        {dir.file("folder"), "Der Pfad ist ein Ordner."},
        // Would block the reader until someone writes into it.
        {dir.file("pipe"), "Der Pfad ist keine gewöhnliche Datei."},
        {dir.file("big.dat"), tooLarge},
        {dir.file("huge.dat"), tooLarge},
        // Claims a size of 0 and delivers far more: the read itself is bounded.
        {QStringLiteral("/proc/self/smaps"), tooLarge},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorText([&] { LineList::load(c.path); }),
                  QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(c.path, c.reason));
    EXPECT_EQ(LineList::load(dir.file("fits.dat")).line(0).size(), MaxStoredFileBytes);
}

TEST(LineList, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    dir.write("project.pfg", "old\r\n");
    LineList big;
    big.append(QString(8192, QLatin1Char('x')));
    QString error;
    {
        // The limit lasts only for this block, so it covers the save and not the checks below. The
        // 8192 characters go well past 1024, which makes the write fail partway.
        const FileSizeLimit limit(1024);
        error = errorText([&] { big.save(dir.file("project.pfg")); });
    }
    EXPECT_EQ(error, QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Auf dem Datenträger "
                                    "ist nicht genügend Speicherplatz vorhanden.")
                         .arg(dir.file("project.pfg")));
    // The old content survives because a failed save does not touch the file under its final name.
    EXPECT_EQ(dir.read("project.pfg"), QByteArray("old\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList("project.pfg"));
}

TEST(LineList, NewFileTakesTheGivenModeAndReplacesAnyOld) {
    TempDir dir;
    // The mask belongs to the whole process. It is fixed here so that the default mode can be
    // predicted, and put back before the first ASSERT, which could leave the test early.
    const mode_t oldMask = umask(022);
    dir.write("a.dat", "old\r\n");
    ::chmod(QFile::encodeName(dir.file("a.dat")).constData(), 0666);
    LineList list;
    list.append(QStringLiteral("neu"));
    // The old file was opened up to 0666, yet the result must be 0600: the mode comes from the
    // argument, not from the file being replaced.
    list.save(dir.file("a.dat"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    list.save(dir.file("b.dat"));
    umask(oldMask);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("a.dat")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("b.dat")).constData(), &st), 0);
    // Without a given mode the umask decides: 0666 less 022 is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(dir.read("a.dat"), QByteArray("neu\r\n"));
}
