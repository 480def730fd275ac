#include "engine/disk/PartFile.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "engine/disk/PartFolder.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

PartFile::PartFile(const QString &path) : m_path(path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : path.left(slash);
    m_folder.emplace(folder, [&path](int err) { throwCreateError(path, err); });
    m_fd = m_folder
               ->open(QFile::encodeName(path.mid(slash + 1)), O_RDWR | O_CREAT,
                      QStringLiteral("überschrieben"))
               .fd;
    // Truncate only once the lock is ours, so a file another writer holds is left alone.
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0)
        throwCreateError(path, errno);
    // Only a file that holds bytes is cut: on ext4 a file truncated to nothing has its bytes
    // written back by its close, which would hold the slot until the disk took them; the
    // records' thread puts them on disk instead.
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0 || (st.st_size != 0 && ::ftruncate(m_fd.get(), 0) != 0))
        throwCreateError(path, errno);
}

void PartFile::write(const char *data, qsizetype size) {
    if (const int err = writeFully(m_fd.get(), data, size))
        throwFileError(err);
    m_hasher.add(data, size);
}

void PartFile::close() {
    // The part is put on disk (its bytes and its name) by the records' thread before any record
    // names it complete (syncParts): the slot that wrote it is free meanwhile.
    if (const int err = m_fd.close())
        throwFileError(err);
    m_folder.reset();
}
