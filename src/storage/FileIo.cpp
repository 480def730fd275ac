#include "storage/FileIo.h"

#include "common/PlatformErrors.h"
#include "common/PosixIo.h"
#include "common/ReplacementFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwTooLarge(const QString &shown) {
    throwOpenError(
        shown, QStringLiteral("Die Datei ist größer als %1 KiB.").arg(MaxStoredFileBytes / 1024));
}

} // namespace

QString displayPath(const QString &path) {
    return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}

QByteArray readWholeFile(const QString &path) {
    const QString shown = displayPath(path);
    // Not blocking, so that a named pipe in the file's place cannot hang the window; it is
    // refused below like anything else that is not a plain file.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        throwOpenError(shown, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwOpenError(shown, errno);
    if (S_ISDIR(st.st_mode))
        throwOpenError(shown, EISDIR);
    if (!S_ISREG(st.st_mode))
        throwOpenError(shown, QStringLiteral("Der Pfad ist keine gewöhnliche Datei."));
    if (st.st_size > MaxStoredFileBytes)
        throwTooLarge(shown);

    // The file may grow while it is read: the read has its own bound.
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwOpenError(shown, errno);
        }
        if (n == 0)
            return bytes;
        if (bytes.size() + n > MaxStoredFileBytes)
            throwTooLarge(shown);
        bytes.append(buffer, n);
    }
}

void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         QFileDevice::Permissions perms) {
    const QString shown = displayPath(path);
    ReplacementFile file(shown);
    if (const int err = file.create(perms)) {
        // Creating a file fails with ENOENT only when its folder is missing: a path problem.
        throwCreateError(shown, err == ENOENT ? ENOTDIR : err);
    }
    if (const int err = writeFully(file.fd(), bytes.constData(), bytes.size()))
        throwCreateError(shown, err);
    if (const int err = file.commit())
        throwCreateError(shown, err);
}
