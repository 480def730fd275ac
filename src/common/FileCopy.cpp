#include "common/FileCopy.h"

#include "common/PlatformErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Errors with which the kernel says it cannot copy between these two files, as opposed to a
// copy that failed: another file system, a file system or kernel without the call.
bool kernelRefuses(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

} // namespace

qint64 FileCopier::copy(int from, int to, qint64 offset, const std::atomic<bool> &cancel) {
    if (m_kernel)
        return copyInKernel(from, to, offset, cancel);
    return copyThroughBuffer(from, to, offset, 0, cancel);
}

qint64 FileCopier::copyInKernel(int from, int to, qint64 offset, const std::atomic<bool> &cancel) {
    qint64 done = 0;
    for (;;) {
        if (cancel.load())
            return -1;
        loff_t in = done;
        loff_t out = offset + done;
        ssize_t n = -1;
        qint64 block = BlockBytes;
        if (m_options.kernelCopyEndsAt >= 0)
            block = std::min(block, m_options.kernelCopyEndsAt - done);
        if (m_options.kernelCopyError != 0)
            errno = m_options.kernelCopyError;
        else if (block <= 0)
            n = 0;
        else
            n = ::copy_file_range(from, &in, to, &out, size_t(block), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!kernelRefuses(errno))
                throwFileError(errno);
            m_kernel = false;
            return copyThroughBuffer(from, to, offset, done, cancel);
        }
        if (n == 0)
            return done;
        writtenBack(to, offset + done, n);
        done += n;
    }
}

qint64 FileCopier::copyThroughBuffer(int from, int to, qint64 offset, qint64 done,
                                     const std::atomic<bool> &cancel) {
    const auto buffer = std::make_unique<char[]>(BufferBytes);
    qint64 blockStart = done;
    for (;;) {
        if (cancel.load())
            return -1;
        const ssize_t n = ::pread(from, buffer.get(), size_t(BufferBytes), done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError(errno);
        }
        if (n == 0) {
            writtenBack(to, offset + blockStart, done - blockStart);
            return done;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w =
                ::pwrite(to, buffer.get() + written, size_t(n - written), offset + done + written);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throwFileError(errno);
            }
            if (w == 0)
                throwFileError(ENOSPC); // a file that takes nothing more is as good as full
            written += w;
        }
        done += n;
        if (done - blockStart >= BlockBytes) {
            writtenBack(to, offset + blockStart, done - blockStart);
            blockStart = done;
        }
    }
}

void FileCopier::writtenBack(int to, qint64 offset, qint64 bytes) const {
    // Only a start: whether the bytes are on disk is the flush's to say, so an error here is
    // left to it.
    if (m_options.startWriteBack && bytes > 0)
        ::sync_file_range(to, offset, bytes, SYNC_FILE_RANGE_WRITE);
}
