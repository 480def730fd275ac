/*
 * Checks where the key file is looked for and which key its content yields. The location test
 * passes a callable that answers the installed question, so no real /usr or /opt is touched. The
 * content test writes real files into a fresh temporary folder for each case.
 */
#include "storage/ScrambleKeyFile.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(ScrambleKeyFile, LiesInThePrefixesEtcForAnInstalledCopyAndBesideALoneOne) {
    const auto installed = [](const QString &) { return true; };
    const auto lone = [](const QString &) { return false; };
    // A program in /usr/bin is the exception, with /etc instead of /usr/etc. Other prefixes swap
    // bin for etc, so /opt/zv/bin gives /opt/zv/etc.
    EXPECT_EQ(scrambleKeyFileOf("/usr/bin", installed), QStringLiteral("/etc/zelvane.conf"));
    EXPECT_EQ(scrambleKeyFileOf("/opt/zv/bin", installed),
              QStringLiteral("/opt/zv/etc/zelvane.conf"));
    EXPECT_EQ(scrambleKeyFileOf("/usr/local/bin", installed),
              QStringLiteral("/usr/local/etc/zelvane.conf"));
    EXPECT_EQ(scrambleKeyFileOf("/home/anna/zv", lone),
              QStringLiteral("/home/anna/zv/zelvane.conf"));
}

TEST(ScrambleKeyFile, NamesTheKeyOrLeavesTheDefault) {
    const struct {
        const char *content; // nullptr: no file at all
        // Out-of-range numbers must not wrap into this type: 65536 gives the default and not 0, -1
        // the default and not 65535.
        quint16 key;
    } cases[] = {
        {nullptr, 48613},
        {"", 48613},
        {"ScrambleKey=1234\n", 1234},
        {"# Kommentar\r\n\r\n  ScrambleKey = 0 \r\n", 0},
        {"ScrambleKey=65535", 65535},
        {"Other=7\nScrambleKey=7\n", 7},
        {"# ScrambleKey=1\n", 48613},
        {"ScrambleKey=65536\n", 48613},
        {"ScrambleKey=-1\n", 48613},
        {"ScrambleKey=+5\n", 48613},
        {"ScrambleKey=0x10\n", 48613},
        {"ScrambleKey=\n", 48613},
    };
    for (const auto &c : cases) {
        TempDir dir;
        if (c.content)
            dir.write("zelvane.conf", c.content);
        EXPECT_EQ(readScrambleKeyFile(dir.file("zelvane.conf")), c.key)
            << (c.content ? c.content : "(none)");
    }
    TempDir dir;
    // A folder of that name exists but has no content to read, so it counts like a missing file.
    QDir(dir.path()).mkdir("zelvane.conf");
    EXPECT_EQ(readScrambleKeyFile(dir.file("zelvane.conf")), DefaultScrambleKey);
}
