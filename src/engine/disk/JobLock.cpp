#include "engine/disk/JobLock.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "engine/disk/PartFolder.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

JobLock::JobLock(const QString &partFolder) {
    // The folder itself is locked, not a file in it: nothing inside has to exist for it, and
    // the job file may be replaced while the lock holds.
    UniqueFd folder(::open(QFile::encodeName(partFolder).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        const int err = errno;
        partFolderExists(partFolder); // names a link or a file in the folder's place
        throwFileError(err);
    }
    // A lock belongs to the open file description: another open of the folder, in this program
    // or another, conflicts with it.
    int result;
    do {
        result = ::flock(folder.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_folder = std::move(folder);
        return;
    }
    if (errno == EWOULDBLOCK)
        throw AppError(
            QStringLiteral("Dieser Download läuft bereits in einem anderen Zelvane-Fenster."));
    // ENOLCK and the like: a file system that keeps no such locks. NFS also fails with EBADF,
    // since it takes them as byte-range locks, which a folder opened for reading cannot hold.
}
