#include "engine/PartFile.h"

#include "common/PlatformErrors.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PartFile::PartFile(const QString &path)
    : m_path(path),
      m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (!m_fd.valid())
        throwCreateError(path, errno);
    // Truncate only once the lock is ours, so a file another writer holds is left alone.
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(m_fd.get(), 0) != 0)
        throwCreateError(path, errno);
}

void PartFile::write(const char *data, qsizetype size) {
    if (const int err = writeFully(m_fd.get(), data, size))
        throwFileError(err);
}
