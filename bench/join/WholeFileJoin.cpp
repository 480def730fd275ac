#include "WholeFileJoin.h"

#include "common/PlatformErrors.h"
#include "common/PosixIo.h"
#include "common/ReplacementFile.h"
#include "storage/FileIo.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// A part file is read only where it lies: a link in its place counts as missing.
UniqueFd openPart(const QString &path) {
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        throwFileError(errno == ELOOP ? ENOENT : errno);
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
    // Joined beside the output and renamed over it when complete: a join that fails leaves
    // no half-written output, and an old output of that name stays as it was.
    ReplacementFile output(outputFile);
    if (const int err = output.create(PublicFilePermissions))
        throwFileError(err);
    for (const QString &partFile : partFiles) {
        UniqueFd part = openPart(partFile);
        for (;;) {
            const ssize_t n = ::read(part.get(), buffer.get(), JoinBufferSize);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwFileError(errno);
            }
            if (n == 0)
                break;
            if (const int err = writeFully(output.fd(), buffer.get(), n))
                throwFileError(err);
        }
        closeOrThrow(part);
        afterEachPart();
    }
    // The parts are deleted next: the output must be on disk before they go.
    if (const int err = output.commit())
        throwFileError(err);
}
