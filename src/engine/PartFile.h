#pragma once

#include "common/PosixIo.h"

#include <QString>

// The file one part is written into: created anew, locked against other writers while open,
// closed when the object goes.
class PartFile {
public:
    // Throws AppError "Datei "<path>" kann nicht erstellt werden. ..." when it cannot be made.
    explicit PartFile(const QString &path);
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Appends the bytes; throws AppError with the platform's file error (a full disk, say).
    void write(const char *data, qsizetype size);
    const QString &path() const { return m_path; }

private:
    QString m_path;
    UniqueFd m_fd;
};
