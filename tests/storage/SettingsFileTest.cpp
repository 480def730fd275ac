/*
 * Checks the five-line settings format in both directions and what a failed read leaves behind.
 * Each read starts from Before, so a field that differs afterwards was set from the file. A
 * missing file shows in the return value, while bad content throws an AppError, whose text
 * errorText() hands back for comparison.
 */
#include "storage/SettingsFile.h"
#include "support/ErrorText.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

// GoogleTest calls this to show both sides when two Settings differ.
static void PrintTo(const Settings &s, std::ostream *os) {
    *os << '{' << s.ProxyServer1.toStdString() << '|' << s.ProxyPort1 << '|'
        << s.ProxyServer2.toStdString() << '|' << s.ProxyPort2 << '|' << s.PartSizeMB << '}';
}

namespace {

// What the window holds before it reads the file at start-up.
const Settings Before{"", 0, "", 0, 0};

} // namespace

TEST(SettingsFile, WritesFiveLinesAndReadsThemBack) {
    TempDir dir;
    const QString path = dir.file("config.dat");
    writeSettingsFile(path, Settings{});
    // An empty server name still takes its line, so the numbers stay on lines two, four and five.
    EXPECT_EQ(dir.read("config.dat"), QByteArray("\r\n0\r\n\r\n0\r\n5\r\n"));

    // Spaces around the name, a non-ASCII letter and a negative port must all survive the round
    // trip unchanged.
    const Settings settings{" proxy.local ", 3128, QString::fromUtf8("prüfer"), -1, 2147};
    writeSettingsFile(path, settings);
    Settings back = Before;
    EXPECT_TRUE(readSettingsFile(path, back));
    EXPECT_EQ(back, settings);
}

TEST(SettingsFile, NoFileLeavesTheFieldsAlone) {
    TempDir dir;
    Settings settings = Before;
    EXPECT_FALSE(readSettingsFile(dir.file("config.dat"), settings));
    QDir(dir.path()).mkdir("config.dat");
    EXPECT_FALSE(readSettingsFile(dir.file("config.dat"), settings));
    EXPECT_EQ(settings, Before);
}

TEST(SettingsFile, ReadsLineByLineAndStopsAtTheFirstFailure) {
    const struct {
        QByteArray bytes;
        QString error;
        // Fields are filled as their lines are read, with no rollback: "8080 " on line two leaves
        // "p1" set and the rest as in Before. A leading space is accepted, a trailing one is not,
        // and $1F90 is hexadecimal for 8080.
        Settings expected;
    } cases[] = {
        {"p1\r\n1\r\np2\r\n2\r\n250\r\n", {}, {"p1", 1, "p2", 2, 250}},
        {"p1\r\n 8080\r\n\r\n$1F90\r\n5\r\n", {}, {"p1", 8080, "", 8080, 5}},
        {"p1\r\n1\r\np2\r\n2\r\n",
         "Listenindex überschreitet das Maximum (4)",
         {"p1", 1, "p2", 2, 0}},
        {"p1\r\n8080 \r\np2\r\n2\r\n5\r\n",
         "'8080 ' ist kein gültiger Integerwert",
         {"p1", 0, "", 0, 0}},
        {"p1\r\n1\r\np2\r\n2\r\nfünf\r\n",
         "'fünf' ist kein gültiger Integerwert",
         {"p1", 1, "p2", 2, 0}},
        {"", "Listenindex überschreitet das Maximum (0)", Before},
    };
    TempDir dir;
    for (const auto &c : cases) {
        dir.write("config.dat", c.bytes);
        Settings settings = Before;
        EXPECT_EQ(errorText([&] { readSettingsFile(dir.file("config.dat"), settings); }), c.error)
            << c.bytes.toStdString();
        EXPECT_EQ(settings, c.expected) << c.bytes.toStdString();
    }
}
