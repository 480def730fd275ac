/*
 * Checks the registry kept in a text file, its parser, and the window position stored in it. Tests
 * often open a second RegistryStore on the same path, so that what they see has gone through the
 * file. The position lies under the Kestrove key when that key exists and directly under Software
 * otherwise. Restoring reads the left edge before the top one and gives up at the first value it
 * cannot use.
 */
#include "storage/WindowPosition.h"
#include "storage/RegistryStore.h"
#include "storage/RegistryText.h"
#include "support/ErrorText.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

const QString Software = QStringLiteral("HKEY_CURRENT_USER\\Software");
const QString Maker = Software + QStringLiteral("\\Kestrove");
const QString UnderMaker = Maker + QStringLiteral("\\Zelvane");
const QString Direct = Software + QStringLiteral("\\Zelvane");

// Gives the value as a signed number, the way window edges are compared: 0xFFFFFFFF comes back as
// -1. A missing value and one of another type both give nullopt.
std::optional<qint32> dwordAt(const RegistryStore &store, const QString &key, const QString &name) {
    const auto value = store.value(key, name);
    if (!value || value->type != RegistryStore::Value::Type::Dword)
        return std::nullopt;
    return qint32(value->dword);
}

} // namespace

TEST(RegistryStore, KeysAndTypedValuesPersistAcrossInstances) {
    TempDir dir;
    // The test creates neither of the two folders in this path, so writing the store has to do it.
    const QString path = dir.file("config/Zelvane/registry.reg");
    {
        RegistryStore store(path);
        // The Software key is there although no file has been written yet, while the keys below it
        // have to be created.
        EXPECT_TRUE(store.keyExists(Software));
        EXPECT_FALSE(store.keyExists(Maker));
        store.createKey(Maker + QStringLiteral("\\Leer"));
        store.setDword(UnderMaker, QStringLiteral("Zahl"), 0xFFFFFFFFu);
        // Quotes, a backslash and a line break would each break a line of the file if they were
        // written without escaping.
        store.setString(UnderMaker, QStringLiteral("Text"), QStringLiteral("a \"b\" \\c\nü"));
    }
    RegistryStore store(path);
    EXPECT_TRUE(store.keyExists(Maker + QStringLiteral("\\Leer")));
    // Creating the Leer key also made the Kestrove key above it, and names are found without
    // regard to case.
    EXPECT_TRUE(store.keyExists(QStringLiteral("hkey_current_user\\software\\kestrove")));
    EXPECT_FALSE(store.keyExists(Maker + QStringLiteral("\\Leer\\Nicht")));
    EXPECT_EQ(dwordAt(store, UnderMaker, QStringLiteral("zahl")), -1);
    const auto text = store.value(UnderMaker, QStringLiteral("Text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, RegistryStore::Value::Type::String);
    EXPECT_EQ(text->string, QStringLiteral("a \"b\" \\c\nü"));
    EXPECT_FALSE(store.value(UnderMaker, QStringLiteral("Fehlt")));
}

// A key brings every key above it: a path of 30,000 levels in a 64 KiB file would make as many
// keys of up to 64 KiB each, gigabytes. Such a line is beyond the registry's own 255 characters.
TEST(RegistryText, AKeyLongerThanTheRegistryAllowsIsSkippedWithItsValues) {
    // Software has 26 characters, so 228 letters follow the backslash: 26 + 1 + 228 = 255, the
    // longest path accepted. One more letter makes the 256 that must be refused.
    const QString longest =
        Software + QStringLiteral("\\") + QString(255 - Software.size() - 1, QLatin1Char('k'));
    const QString tooLong = longest + QStringLiteral("k");
    const QString deep = QStringLiteral("a\\").repeated(2000);
    // The value after the refused heading must go with it. If the parser merely ignored the
    // heading, "Fremd" would land in the accepted key before it.
    const QString text = "[" + longest + "]\n\"Wert\"=dword:00000001\n[" + tooLong +
                         "]\n\"Fremd\"=dword:00000002\n[" + deep + "]\n";
    const RegistryKeys keys = parseRegistry(text.toUtf8());
    // The accepted heading brings itself and the two keys above it. Neither refused path may leave
    // a parent behind, and names are compared in their folded form.
    EXPECT_EQ(keys.keys(), QStringList({foldRegistryName(QStringLiteral("HKEY_CURRENT_USER")),
                                        foldRegistryName(Software), foldRegistryName(longest)}));
    const RegistryKey &key = keys[foldRegistryName(longest)];
    EXPECT_EQ(key.values.keys(), QStringList({QStringLiteral("wert")}));
}

TEST(RegistryStore, DefaultFileLiesInTheUsersConfigFolder) {
    // The environment belongs to the whole process, so the old value is put back for later tests.
    // A null array means the variable was not set, which differs from one set to an empty text.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-test");
    EXPECT_EQ(RegistryStore::defaultFilePath(),
              QStringLiteral("/tmp/xdg-test/Zelvane/registry.reg"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(
        RegistryStore::defaultFilePath().endsWith(QStringLiteral("/.config/Zelvane/registry.reg")));
    if (!old.isNull())
        qputenv("XDG_CONFIG_HOME", old);
}

TEST(WindowPosition, FirstRunCreatesTheProductKeyAndRestoresNothing) {
    TempDir dir;
    const QString path = dir.file("registry.reg");
    RegistryStore store(path);
    const StoredWindowPosition position = restoreWindowPosition(store);
    EXPECT_FALSE(position.left);
    EXPECT_FALSE(position.top);
    // The first store is still open here, so the new key must reach the file during the restore
    // and not only when the store is destroyed.
    EXPECT_TRUE(RegistryStore(path).keyExists(Direct));
    EXPECT_FALSE(RegistryStore(path).keyExists(Maker));
}

TEST(WindowPosition, SavedEdgesComeBackUnderTheKeyTheMakerLevelDecides) {
    const struct {
        bool makerPresent;
        // Edges can be negative, and the two extremes check that no bit is lost on the way through
        // an unsigned dword. The minimum is written as a subtraction because 2147483648 does not
        // fit an int.
        int left, top;
    } cases[] = {{false, 100, 200}, {true, -1920, -50}, {false, -2147483647 - 1, 2147483647}};
    for (const auto &c : cases) {
        TempDir dir;
        const QString path = dir.file("registry.reg");
        {
            RegistryStore store(path);
            // Left over from a run before the maker key existed: neither read nor written now.
            store.setDword(Direct, QStringLiteral("PosLeft"), 7);
            if (c.makerPresent)
                store.createKey(Maker);
            saveWindowPosition(store, c.left, c.top);
        }
        RegistryStore store(path);
        // The presence of the Kestrove key alone decides the place, even though the Direct key
        // already exists in every case.
        const QString used = c.makerPresent ? UnderMaker : Direct;
        EXPECT_EQ(dwordAt(store, used, QStringLiteral("PosLeft")), c.left);
        EXPECT_EQ(dwordAt(store, used, QStringLiteral("PosTop")), c.top);
        if (c.makerPresent) {
            // With the Kestrove key present the old 7 must survive; without it the save has
            // replaced the 7, for example by 100.
            EXPECT_EQ(dwordAt(store, Direct, QStringLiteral("PosLeft")), 7);
        }
        const StoredWindowPosition position = restoreWindowPosition(store);
        EXPECT_EQ(position.left, c.left);
        EXPECT_EQ(position.top, c.top);
    }
}

TEST(WindowPosition, RestoreStopsSilentlyAtTheFirstUnusableValue) {
    const struct {
        const char *name;
        std::function<void(RegistryStore &)> prepare;
        std::optional<int> left, top;
    } cases[] = {
        {"left stored as text",
         [](RegistryStore &s) {
             // The valid top edge of 20 is not returned either: an unusable left edge ends the
             // restore before the top is considered.
             s.setString(Direct, QStringLiteral("PosLeft"), QStringLiteral("10"));
             s.setDword(Direct, QStringLiteral("PosTop"), 20);
         },
         std::nullopt, std::nullopt},
        {"top missing", [](RegistryStore &s) { s.setDword(Direct, QStringLiteral("PosLeft"), 10); },
         10, std::nullopt},
        {"top stored as text",
         [](RegistryStore &s) {
             s.setDword(Direct, QStringLiteral("PosLeft"), 10);
             s.setString(Direct, QStringLiteral("PosTop"), QString());
         },
         10, std::nullopt},
        {"left missing", [](RegistryStore &s) { s.setDword(Direct, QStringLiteral("PosTop"), 20); },
         std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        TempDir dir;
        RegistryStore store(dir.file("registry.reg"));
        c.prepare(store);
        const StoredWindowPosition position = restoreWindowPosition(store);
        EXPECT_EQ(position.left, c.left) << c.name;
        EXPECT_EQ(position.top, c.top) << c.name;
    }
}

TEST(WindowPosition, UnreadableOrUnwritableStore) {
    TempDir dir;
    dir.write("plain", "x");
    // The store's folder would have to be a regular file: nothing can be written.
    RegistryStore blocked(dir.file("plain/Zelvane/registry.reg"));
    // Restoring must stay quiet even when the store cannot be written; an exception here would
    // fail the test. Saving does report the failure, naming the first value it tries to set.
    const StoredWindowPosition position = restoreWindowPosition(blocked);
    EXPECT_FALSE(position.left);
    EXPECT_EQ(errorText([&] { saveWindowPosition(blocked, 1, 2); }),
              QStringLiteral("Fehler beim Setzen der Daten für 'PosLeft'"));
    // A failed write must not leave the key in memory, where it would look as if it had been
    // stored.
    EXPECT_FALSE(blocked.keyExists(Direct));
    EXPECT_FALSE(blocked.value(Software, QStringLiteral("PosLeft")));

    // A damaged file is read as far as it makes sense.
    dir.write("damaged.reg", "Müll\n[HKEY_CURRENT_USER\\Software\\Zelvane]\n\"PosLeft\"=dword:zz\n"
                             "\"PosTop\"=dword:00000014\n\"kaputt\n");
    RegistryStore damaged(dir.file("damaged.reg"));
    // The bad number "zz" counts as no value, not as 0, and does not stop the lines after it from
    // being read.
    EXPECT_FALSE(restoreWindowPosition(damaged).left);
    // Read directly, because a restore would stop at the missing left edge and never show the top
    // one: hexadecimal 14 is 20.
    EXPECT_EQ(dwordAt(damaged, Direct, QStringLiteral("PosTop")), 20);
}
