#include "storage/FileIo.h"

#include "common/PlatformErrors.h"
#include "common/PosixIo.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes the temporary file unless the rename has taken it over.
class TempFileGuard {
public:
    explicit TempFileGuard(QByteArray path) : m_path(std::move(path)) {}
    ~TempFileGuard() {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TempFileGuard(const TempFileGuard &) = delete;
    TempFileGuard &operator=(const TempFileGuard &) = delete;
    void release() { m_path.clear(); }

private:
    QByteArray m_path;
};

mode_t toMode(QFileDevice::Permissions perms) {
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},  {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto &[perm, bit] : bits)
        if (perms.testFlag(perm))
            mode |= bit;
    return mode;
}

// Writing through a symbolic link replaces the file it points to, not the link.
QString resolvedTarget(const QString &path) {
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

void syncFolder(const QString &folder) {
    UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get()); // best effort: the data itself is already on disk
}

} // namespace

QString displayPath(const QString &path) {
    return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}

QByteArray readWholeFile(const QString &path) {
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        throwOpenError(displayPath(path), errno);
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwOpenError(displayPath(path), errno);
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         QFileDevice::Permissions perms) {
    const QString shown = displayPath(path);
    const QString target = resolvedTarget(shown);
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    const QByteArray targetName = QFile::encodeName(target);

    QByteArray tempName;
    int fdValue = -1;
    for (int attempt = 0; attempt < 100 && fdValue < 0; ++attempt) {
        tempName = QFile::encodeName(
            QStringLiteral("%1/.%2.%3.tmp")
                .arg(folder, targetInfo.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fdValue =
            ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, toMode(perms));
        if (fdValue < 0 && errno != EEXIST)
            break;
    }
    UniqueFd fd(fdValue);
    if (!fd.valid()) {
        // Creating a file fails with ENOENT only when its folder is missing: a path problem.
        throwCreateError(shown, errno == ENOENT ? ENOTDIR : errno);
    }
    TempFileGuard guard(tempName);

    if (const int err = writeFully(fd.get(), bytes.constData(), bytes.size()))
        throwCreateError(shown, err);
    if (::fsync(fd.get()) != 0)
        throwCreateError(shown, errno);
    if (const int err = fd.close())
        throwCreateError(shown, err);
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        throwCreateError(shown, errno);
    guard.release();
    syncFolder(folder);
}
