/*
 * Carries out close and write so that a failure comes back as errno.
 */
#include "common/PosixIo.h"

#include <cerrno>

int UniqueFd::close() {
    // Given up before closing, so the destructor does not repeat a failed close.
    const int fd = std::exchange(m_fd, -1);
    if (fd < 0)
        return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

int writeFully(int fd, const char *data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}
