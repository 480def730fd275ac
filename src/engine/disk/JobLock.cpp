#include "engine/disk/JobLock.h"

#include "common/AppError.h"
#include "engine/disk/PartFolder.h"

#include <QFile>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// Whether `fd` is still the folder at `path`: its holder may have removed the folder (or put
// another in its place) between this open and this lock.
bool stillAt(int fd, const QString &path) {
    struct stat opened {};
    struct stat atPath {};
    return ::fstat(fd, &opened) == 0 &&
           ::lstat(QFile::encodeName(path).constData(), &atPath) == 0 &&
           opened.st_dev == atPath.st_dev && opened.st_ino == atPath.st_ino;
}

} // namespace

JobLock::JobLock(const QString &partFolder) {
    // The folder itself is locked, not a file in it: nothing inside has to exist for it, and
    // the job file may be replaced while the lock holds.
    PartFolder folder(partFolder);
    // A lock belongs to the open file description: another open of the folder, in this program
    // or another, conflicts with it.
    int result;
    do {
        result = ::flock(folder.fd(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        if (stillAt(folder.fd(), partFolder))
            m_folder.emplace(std::move(folder));
        else
            m_stale = true;
        return;
    }
    if (errno == EWOULDBLOCK)
        throw AppError(
            QStringLiteral("Dieser Download läuft bereits in einem anderen Zelvane-Fenster."));
    // ENOLCK and the like: a file system that keeps no such locks. NFS also fails with EBADF,
    // since it takes them as byte-range locks, which a folder opened for reading cannot hold.
}
