/*
 * Concatenates the part files through one reused buffer and turns failed system calls into
 * exceptions. The parts are only read, so after an error they are intact, while a partly written
 * output file stays behind.
 */
#include "engine/PartJoiner.h"

#include "common/PlatformErrors.h"
#include "common/PosixIo.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

UniqueFd openOrThrow(const QString &path, int flags) {
    UniqueFd fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644));
    if (!fd.valid())
        throwFileError(errno);
    return fd;
}

// Closes now, so that an error of the close itself is reported.
void closeOrThrow(UniqueFd &fd) {
    if (const int err = fd.close())
        throwFileError(err);
}

} // namespace

void joinPartFiles(const QString &outputFile, const QStringList &partFiles,
                   const std::function<void()> &afterEachPart) {
    const auto buffer = std::make_unique<char[]>(JoinBufferSize);
    // An existing output file is emptied here, before the first part is opened.
    UniqueFd output = openOrThrow(outputFile, O_WRONLY | O_CREAT | O_TRUNC);
    for (const QString &partFile : partFiles) {
        UniqueFd part = openOrThrow(partFile, O_RDONLY);
        for (;;) {
            const ssize_t n = ::read(part.get(), buffer.get(), JoinBufferSize);
            if (n < 0) {
                // A read interrupted by a signal has delivered nothing and is simply repeated.
                if (errno == EINTR)
                    continue;
                throwFileError(errno);
            }
            // Zero is the end of the part; a short read is not. With full reads, 600000 bytes
            // arrive as 262144, 262144 and 75712, then 0.
            if (n == 0)
                break;
            if (const int err = writeFully(output.get(), buffer.get(), n))
                throwFileError(err);
        }
        closeOrThrow(part);
        afterEachPart();
    }
    // The parts are deleted next: the output must be on disk before they go.
    if (::fsync(output.get()) != 0)
        throwFileError(errno);
    closeOrThrow(output);
}
