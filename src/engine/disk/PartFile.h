#pragma once

#include "common/PosixIo.h"
#include "engine/disk/PartDigest.h"
#include "engine/disk/PartFolder.h"

#include <optional>

#include <QString>

// The file one part is written into: created anew, locked against other writers while open.
// It is only ever a plain file inside a real part folder: a symbolic link at the folder's or the
// file's name is not followed.
class PartFile {
public:
    // Throws AppError "Datei "<path>" kann nicht erstellt werden. ..." when it cannot be made,
    // and a message naming the path when a link or something other than a plain file is there.
    explicit PartFile(const QString &path);
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Appends the bytes; throws AppError with the platform's file error (a full disk, say).
    void write(const char *data, qsizetype size);
    // Closes the part. Only a part whose close succeeds is complete; throws AppError with the
    // platform's file error otherwise. It is not yet durable: syncParts makes it so before any
    // record names it.
    void close();
    const QString &path() const { return m_path; }
    // What the bytes written so far amount to, taken as they passed.
    PartDigest digest() const { return m_hasher.digest(); }

private:
    QString m_path;
    std::optional<PartFolder> m_folder;
    UniqueFd m_fd;
    PartHasher m_hasher;
};
