/*
 * Weighs the bytes a download needs against the free room of the file system and throws when they
 * do not fit. The room comes through a replaceable source, by default freeRoomAt, whose -1 lets
 * the check pass.
 */
#include "engine/disk/DiskRoom.h"

#include "common/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <sys/statvfs.h>

namespace {

// Tenths of a megabyte: what the message shows.
constexpr double TenthMB = 100000;

} // namespace

qint64 freeRoomAt(const QString &path) {
    QString at = QFileInfo(path).absoluteFilePath();
    for (;;) {
        struct statvfs st {};
        // f_bavail counts in units of f_frsize, not f_bsize.
        if (::statvfs(QFile::encodeName(at).constData(), &st) == 0)
            return qint64(st.f_bavail) * qint64(st.f_frsize);
        const QString above = QFileInfo(at).absolutePath();
        if (errno != ENOENT || above == at)
            return -1;
        // From /data/new/file the next tries are /data/new and /data; the root is its own parent,
        // which ends the climb.
        at = above;
    }
}

void checkDiskRoom(const QString &path, qint64 neededBytes, const MegabytesText &megabytes,
                   const FreeRoomSource &freeRoom) {
    const qint64 free = freeRoom(path);
    if (free < 0 || neededBytes <= free)
        return;
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // Needing 1234567 bytes with 1234566 free gives 1.3 against 1.2.
    throw AppError(QStringLiteral("Auf dem Datenträger von \"%1\" ist nicht genug Platz für den "
                                  "Download: nötig sind %2 MBytes, frei sind %3 MBytes.")
                       .arg(folder, megabytes(std::ceil(double(neededBytes) / TenthMB) / 10),
                            megabytes(std::floor(double(free) / TenthMB) / 10)));
}

qint64 bytesInFolder(const QString &folder) {
    qint64 bytes = 0;
    // Links are left out because QFileInfo::size would report their target's size.
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        bytes += file.size();
    return bytes;
}
