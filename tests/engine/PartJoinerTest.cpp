#include "engine/PartJoiner.h"
#include "common/AppError.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Writes the parts as files 1..n in the folder and returns their paths.
QStringList writeParts(const TempDir &dir, const QList<QByteArray> &parts) {
    QStringList files;
    for (int i = 0; i < parts.size(); ++i) {
        const QString name = QString::number(i + 1);
        dir.write(name, parts[i]);
        files << dir.file(name);
    }
    return files;
}

int openFileCount() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

TEST(PartJoiner, CopiesThePartsInOrderOverAnyOldOutput) {
    const QList<QList<QByteArray>> plans = {
        {},
        {QByteArray()},
        {randomBytes(JoinBufferSize, 1)},
        {randomBytes(JoinBufferSize + 1, 2), QByteArray(), randomBytes(1000, 3)},
        {randomBytes(3 * JoinBufferSize, 4), randomBytes(17, 5)},
    };
    for (const auto &parts : plans) {
        TempDir dir;
        const QStringList files = writeParts(dir, parts);
        dir.write(QStringLiteral("out"), QByteArray(5 * JoinBufferSize, 'x'));
        int afterParts = 0;
        joinPartFiles(dir.file(QStringLiteral("out")), files, [&] { ++afterParts; });
        EXPECT_EQ(
            dir.read(QStringLiteral("out")), parts.isEmpty() ? QByteArray() : [&] {
                QByteArray all;
                for (const auto &p : parts)
                    all += p;
                return all;
            }());
        EXPECT_EQ(afterParts, parts.size());
    }
}

TEST(PartJoiner, AMissingPartFailsWithThePlatformText) {
    TempDir dir;
    QStringList files = writeParts(dir, {randomBytes(100, 1)});
    files << dir.file(QStringLiteral("2"));
    const int before = openFileCount();
    try {
        joinPartFiles(dir.file(QStringLiteral("out")), files, [] {});
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Datei nicht gefunden"));
    }
    EXPECT_EQ(openFileCount(), before);
    EXPECT_EQ(dir.read(QStringLiteral("out")).size(), 100);
}

TEST(PartJoiner, AFullDiskFailsWithThePlatformTextAndLeavesNoFileOpen) {
    TempDir dir;
    const QStringList files = writeParts(dir, {randomBytes(300000, 1), randomBytes(300000, 2)});
    const int before = openFileCount();

    // A file size limit stands in for a full disk: writes past it fail with EFBIG.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = 400000;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    QString message;
    try {
        joinPartFiles(dir.file(QStringLiteral("out")), files, [] {});
    } catch (const AppError &e) {
        message = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, QStringLiteral("E/A-Fehler 112"));
    EXPECT_EQ(openFileCount(), before);
    EXPECT_EQ(dir.read(QStringLiteral("1")).size(), 300000);
}
