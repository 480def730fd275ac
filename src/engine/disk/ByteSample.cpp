/*
 * Picks a stretch at the end or start of a part file by the file's size alone and later reads it
 * back. Because read() opens the file anew, a file that has vanished or shrunk in between surfaces
 * there as an AppError, not as a short sample.
 */
#include "engine/disk/ByteSample.h"

#include "common/AppError.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

std::optional<ByteSample> ByteSample::tailOf(const QString &partFile, qint64 partFirst,
                                             qint64 bytes) {
    const QFileInfo info(partFile);
    if (!info.isFile() || info.isSymLink() || info.size() <= 0 || bytes <= 0)
        return std::nullopt;
    ByteSample sample;
    sample.file = partFile;
    // For a 100000-byte file with partFirst 1000000 and 65536 bytes asked, length is 65536,
    // fileOffset 34464 and first 1034464.
    sample.length = std::min({bytes, info.size(), MaxBytes});
    sample.fileOffset = info.size() - sample.length;
    sample.first = partFirst + sample.fileOffset;
    return sample;
}

std::optional<ByteSample> ByteSample::headOf(const QString &partFile, qint64 partFirst,
                                             qint64 bytes) {
    auto sample = tailOf(partFile, partFirst, bytes);
    if (sample) {
        sample->first = partFirst;
        sample->fileOffset = 0;
    }
    return sample;
}

QByteArray ByteSample::read() const {
    const auto missing = [this] {
        return AppError(QStringLiteral("Die Datei %1 enthält die Bytes %2-%3 nicht mehr")
                            .arg(file)
                            .arg(first)
                            .arg(first + length - 1));
    };
    // A part file is a plain file of ours; a link in its place is not followed.
    if (length <= 0 || length > MaxBytes || fileOffset < 0 || QFileInfo(file).isSymLink())
        throw missing();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(fileOffset))
        throw missing();
    // QFile::read returns fewer bytes at the file's end and none on an error; length is above 0
    // here, so the size check catches both.
    QByteArray bytes = in.read(length);
    if (bytes.size() != length)
        throw missing();
    return bytes;
}
