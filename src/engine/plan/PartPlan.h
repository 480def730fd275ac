#pragma once

#include <QString>
#include <QStringList>

// The part plan of a download and the names derived from the output file.

// Bytes in one MB of the part size.
inline constexpr qint64 BytesPerMB = 1000000;
// The most parts a plan has: the job file keeps a line for each complete part, and a resume
// reads them all (a terabyte at 1 MB parts, a petabyte at the largest).
inline constexpr int MaxPartCount = 1000000;

// The output file with its extension replaced by ".tmp": /dl/disk.iso gives /dl/disk.tmp.
QString partFolderOf(const QString &outputFile);
// The file a part is kept in inside the part folder: /dl/disk.tmp/7.
QString partFileOf(const QString &partFolder, const QString &partName);
// The output file with ".pfg" appended.
QString projectFileOf(const QString &outputFile);

// Parts needed to cover `size` bytes; a size of 0 (none announced) gives one part. The parts
// are named "1" to the count; the names are derived where needed, never held as a list.
// Throws AppError when the count does not fit the plan.
int partCountFor(qint64 size, int partSizeMB);

struct ByteRange {
    qint64 first = 0;
    qint64 last = 0;
};
// The bytes of the part with the given number (from 1).
ByteRange byteRangeOf(int partNumber, int partSizeMB);
// "first-last", the value of the Range header after "bytes=".
QString rangeText(const ByteRange &range);
