#include "engine/evidence/PartDigest.h"

#include "engine/disk/ByteSample.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

std::optional<PartDigest> PartDigest::of(const QString &partFile) {
    // A part file is a plain file of ours; a link in its place is not followed.
    if (QFileInfo(partFile).isSymLink())
        return std::nullopt;
    QFile file(partFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    PartDigest digest;
    digest.length = file.size();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const qint64 place = ByteSample::DefaultBytes;
    hash.addData(file.read(place));
    if (digest.length > place) {
        if (!file.seek(std::max(place, digest.length - place)))
            return std::nullopt;
        hash.addData(file.read(place));
    }
    digest.checksum = hash.result();
    return digest;
}
