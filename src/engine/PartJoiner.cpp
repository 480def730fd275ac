#include "engine/PartJoiner.h"

#include "common/PlatformErrors.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Closes its descriptor whatever way the join ends.
class Fd {
public:
    Fd(const QString &path, int flags)
        : m_fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644)) {
        if (m_fd < 0)
            throwFileError(errno);
    }
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return m_fd; }
    // Closes now, so that an error of the close itself is reported.
    void close() {
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            throwFileError(errno);
    }

private:
    int m_fd;
};

void writeAll(int fd, const char *data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileError(errno);
        }
        data += n;
        size -= n;
    }
}

} // namespace

QList<int> findIncompleteParts(const QStringList &partFiles, qint64 partBytes) {
    QList<int> bad;
    for (int i = 0; i < partFiles.size(); ++i) {
        const QFileInfo info(partFiles[i]);
        const bool last = i == partFiles.size() - 1;
        const bool sizeFits = last ? info.size() <= partBytes : info.size() == partBytes;
        if (!info.isFile() || !sizeFits)
            bad.append(i);
    }
    return bad;
}

void joinPartFiles(const QString &outputFile, const QStringList &partFiles,
                   const std::function<void()> &afterEachPart) {
    const auto buffer = std::make_unique<char[]>(JoinBufferSize);
    Fd output(outputFile, O_WRONLY | O_CREAT | O_TRUNC);
    for (const QString &partFile : partFiles) {
        Fd part(partFile, O_RDONLY);
        for (;;) {
            const ssize_t n = ::read(part.get(), buffer.get(), JoinBufferSize);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwFileError(errno);
            }
            if (n == 0)
                break;
            writeAll(output.get(), buffer.get(), n);
        }
        part.close();
        afterEachPart();
    }
    // The parts are deleted next: the output must be on disk before they go.
    if (::fsync(output.get()) != 0)
        throwFileError(errno);
    output.close();
}
