#pragma once

#include "engine/plan/PartPlan.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Bytes the job already holds, to be held against the server's: `length` bytes at `fileOffset`
// of `file`, which are the resource's bytes from `first` on.
struct ByteSample {
    QString file;
    qint64 fileOffset = 0;
    qint64 first = 0;
    qint64 length = 0;

    // Enough to tell two versions apart in practice, small enough to fetch at any time.
    static constexpr qint64 DefaultBytes = 64 * 1024;
    // No sample is read into memory beyond this.
    static constexpr qint64 MaxBytes = 1024 * 1024;

    // The last `bytes` (at most) of a complete part file whose first byte is the resource's
    // byte `partFirst`; nullopt when the file is missing or empty.
    static std::optional<ByteSample> tailOf(const QString &partFile, qint64 partFirst,
                                            qint64 bytes = DefaultBytes);

    // The same from the file's start: the first `bytes` (at most).
    static std::optional<ByteSample> headOf(const QString &partFile, qint64 partFirst,
                                            qint64 bytes = DefaultBytes);

    // The sample's bytes in the resource.
    ByteRange range() const { return {first, first + length - 1}; }
    // Reads the sample from disk; throws AppError (German) when the file no longer holds it.
    QByteArray read() const;
};
