/*
 * Derives the names and byte ranges of a plan by plain calculation, with no state of its own. Part
 * numbers start at 1 here.
 */
#include "engine/plan/PartPlan.h"

#include "common/AppError.h"
#include "common/PartSizeText.h"
#include "common/WinFuncs.h"

#include <limits>

QString partFolderOf(const QString &outputFile) {
    const qsizetype dot = outputFile.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = outputFile.lastIndexOf(QLatin1Char('/'));
    // A dot before the last slash belongs to a folder: /dl.d/disk gives /dl.d/disk.tmp. With
    // neither dot nor slash both are -1 and the name stays whole.
    const QString stem = dot > slash ? outputFile.left(dot) : outputFile;
    return stem + QStringLiteral(".tmp");
}

QString partFileOf(const QString &partFolder, const QString &partName) {
    return AddBackslash(partFolder) + partName;
}

QString projectFileOf(const QString &outputFile) {
    return outputFile + QStringLiteral(".pfg");
}

int partCountFor(qint64 size, int partSizeMB) {
    const qint64 partBytes = qint64(partSizeMB) * BytesPerMB;
    if (partBytes <= 0)
        throw AppError(invalidPartSizeText(partSizeMB));
    if (size <= 0)
        return 1;
    // Rounds up by the remainder, as adding to a huge size could overflow: 2500000 bytes at 1 MB
    // give 3 parts. The count stays 64 bits wide until it has passed the limit.
    const qint64 count = size / partBytes + (size % partBytes != 0 ? 1 : 0);
    if (count > MaxPartCount)
        throw AppError(QStringLiteral("Die Datei ist %1 Bytes groß; bei einer Teilgröße von %2 MB "
                                      "wären das mehr als %3 Teile. Bitte unter \"Konfiguration\" "
                                      "eine größere Teilgröße einstellen.")
                           .arg(size)
                           .arg(partSizeMB)
                           .arg(MaxPartCount));
    return int(count);
}

ByteRange byteRangeOf(int partNumber, int partSizeMB) {
    const qint64 partBytes = qint64(partSizeMB) * BytesPerMB;
    // Both ends are inclusive: part 2 at 1 MB is 1000000-1999999.
    return {partBytes * (partNumber - 1), partBytes * partNumber - 1};
}

QString rangeText(const ByteRange &range) {
    return QString::number(range.first) + QLatin1Char('-') + QString::number(range.last);
}
