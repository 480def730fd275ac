#include "engine/PartFile.h"

#include "common/PlatformErrors.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PartFile::PartFile(const QString &path) : m_path(path) {
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throwCreateError(path, errno);
    // Truncate only once the lock is ours, so a file another writer holds is left alone.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(m_fd, 0) != 0) {
        const int err = errno;
        ::close(m_fd);
        m_fd = -1;
        throwCreateError(path, err);
    }
}

PartFile::~PartFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void PartFile::write(const char *data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError(errno);
        }
        data += n;
        size -= n;
    }
}
