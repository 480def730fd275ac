#include "storage/AppFolders.h"
#include "storage/LastJobFile.h"
#include "storage/RegistryStore.h"
#include "storage/SettingsFile.h"
#include "storage/WindowPosition.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_old.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_old);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
};

} // namespace

TEST(AppFolders, PerUserFolderFollowsXdgConfigHome) {
    const QString home = QDir::homePath();
    const struct {
        const char *xdg; // nullptr: not set
        QString expected;
    } cases[] = {
        {"/tmp/xdg-test", QStringLiteral("/tmp/xdg-test/Zelvane")},
        {nullptr, home + QStringLiteral("/.config/Zelvane")},
        {"", home + QStringLiteral("/.config/Zelvane")},
        // A relative value is ignored, as the base-directory rules ask.
        {"relativ/config", home + QStringLiteral("/.config/Zelvane")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(not set)");
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg ? QByteArray(c.xdg) : QByteArray());
        EXPECT_EQ(userConfigFolder(), c.expected);
        EXPECT_EQ(RegistryStore::defaultFilePath(), c.expected + QStringLiteral("/registry.reg"));
    }
}

// The probe creates a file rather than asking for access: tests run as root, for whom every
// folder answers yes to access(W_OK), while no one, root included, can create a file in /proc.
TEST(AppFolders, ProbeTellsWhetherAFileCanBeCreated) {
    TempDir dir;
    dir.write(QStringLiteral("datei"), "x");
    const struct {
        QString folder;
        bool expected;
    } cases[] = {
        {dir.path(), true},
        {QStringLiteral("/proc"), false},
        {dir.file(QStringLiteral("fehlt")), false},
        {dir.file(QStringLiteral("datei")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(canCreateFilesIn(c.folder), c.expected);
    }
    // The probe leaves nothing behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("datei")});
}

TEST(AppFolders, AppDirIsTheProgramsFolderOfACopyThatCanWriteThereElseThePerUserFolder) {
    TempDir program;
    TempDir config;
    const ScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString perUser = config.path() + QStringLiteral("/Zelvane/");

    EXPECT_EQ(chooseAppDir(program.path()), program.path() + QStringLiteral("/"));
    EXPECT_EQ(chooseAppDir(QStringLiteral("/proc")), perUser);

    // An installed copy never writes beside itself, however writable its folder is (as every
    // folder is to root); only the executable's folder is asked about.
    const struct {
        bool installed;
        bool writable;
        bool besideExecutable;
    } cases[] = {
        {false, true, true},
        {false, false, false},
        {true, true, false},
        {true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.installed ? "installed" : "copy") +
                     (c.writable ? ", writable" : ", read-only"));
        QStringList asked;
        const auto answer = [&asked](bool yes) {
            return [&asked, yes](const QString &folder) {
                asked << folder;
                return yes;
            };
        };
        EXPECT_EQ(chooseAppDir(QStringLiteral("/usr/bin"), answer(c.writable), answer(c.installed)),
                  c.besideExecutable ? QStringLiteral("/usr/bin/") : perUser);
        EXPECT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.filter(QStringLiteral("/usr/bin")), asked);
    }
    // Choosing creates nothing: the folder is made by the first write.
    EXPECT_FALSE(QFileInfo::exists(perUser));
}

// The layout `cmake --install` makes: the metadata at its place relative to the executable.
TEST(AppFolders, InstalledCopyIsToldByItsMetadataBesideIt) {
    TempDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    const QString bin = prefix.file(QStringLiteral("bin"));
    const QString marker = QDir::cleanPath(bin + QLatin1Char('/') + installedMarker());
    ASSERT_TRUE(marker.startsWith(prefix.path() + QLatin1Char('/'))) << marker.toStdString();
    EXPECT_FALSE(isInstalledCopy(bin));

    // A folder in the metadata's place is no metadata.
    ASSERT_TRUE(QDir().mkpath(marker));
    EXPECT_FALSE(isInstalledCopy(bin));
    ASSERT_TRUE(QDir().rmdir(marker));

    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(isInstalledCopy(bin));
    // Writable as the folder is, the files go to the per-user folder.
    TempDir config;
    const ScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    EXPECT_EQ(chooseAppDir(bin), config.path() + QStringLiteral("/Zelvane/"));
    // The executable copied out of the tree into a folder of its own is a copy again.
    EXPECT_EQ(chooseAppDir(prefix.path()), prefix.path() + QStringLiteral("/"));
}

TEST(AppFolders, InstalledProgramKeepsItsFilesInOneOwnerOnlyFolder) {
    TempDir root;
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString configHome = root.file(QStringLiteral("home/.config"));
    const ScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    const QString appDir = chooseAppDir(QStringLiteral("/proc"));
    ASSERT_EQ(appDir, configHome + QStringLiteral("/Zelvane/"));

    // The three shut-down writes, in their order.
    writeLastJobFile(
        appDir + QStringLiteral("Project.dat"),
        {QStringLiteral("http://127.0.0.1/a.iso"), {}, {}, QStringLiteral("/t/a.iso")});
    const Settings settings{QStringLiteral("proxy"), 3128, {}, 0, 7};
    writeSettingsFile(appDir + QStringLiteral("config.dat"), settings);
    RegistryStore store(RegistryStore::defaultFilePath());
    saveWindowPosition(store, 10, 20);

    QStringList files = QDir(appDir).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("Project.dat"), QStringLiteral("config.dat"),
                                  QStringLiteral("registry.reg")}));
    // Every level made here is the owner's alone; the one that existed keeps its bits.
    EXPECT_EQ(modeOf(appDir), 0700);
    EXPECT_EQ(modeOf(configHome), 0700);
    EXPECT_EQ(modeOf(root.file(QStringLiteral("home"))), 0700);
    EXPECT_EQ(modeOf(root.path()), 0755);

    JobEntries entries;
    EXPECT_TRUE(readLastJobFile(appDir + QStringLiteral("Project.dat"), entries));
    EXPECT_EQ(entries.url, QStringLiteral("http://127.0.0.1/a.iso"));
    Settings back;
    EXPECT_TRUE(readSettingsFile(appDir + QStringLiteral("config.dat"), back));
    EXPECT_EQ(back.PartSizeMB, 7);
}

// A copy run from its own folder: the files stay beside the executable, which keeps its bits.
TEST(AppFolders, PortableCopyKeepsItsFilesBesideTheExecutable) {
    TempDir program;
    ASSERT_EQ(::chmod(QFile::encodeName(program.path()).constData(), 0755), 0);
    TempDir config;
    const ScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString appDir = chooseAppDir(program.path());
    writeLastJobFile(appDir + QStringLiteral("Project.dat"), {});
    writeSettingsFile(appDir + QStringLiteral("config.dat"), Settings{});
    EXPECT_TRUE(QFileInfo(program.file(QStringLiteral("Project.dat"))).isFile());
    EXPECT_TRUE(QFileInfo(program.file(QStringLiteral("config.dat"))).isFile());
    EXPECT_EQ(modeOf(program.path()), 0755);
    EXPECT_FALSE(QFileInfo::exists(config.file(QStringLiteral("Zelvane"))));
}
