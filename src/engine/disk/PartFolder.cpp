/*
 * Keeps work on part files inside one real folder: PartFolder opens it once, and its methods reach
 * files by names relative to that descriptor. The free functions before it check for, create and
 * flush a folder; those after it open a PartFolder for the length of one call and turn its
 * AppError into a result or ignore it. Where another system call may come between a failure and
 * its report, errno is saved first.
 */
#include "engine/disk/PartFolder.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "common/StrictInt.h"
#include "engine/disk/PartJoiner.h"
#include "engine/plan/PartPlan.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool partFolderExists(const QString &folder) {
    // lstat looks at the name itself, so a link is recognised as one even when it leads to a
    // proper folder.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false; // whatever keeps it from being seen keeps it from being made: reported there
    if (S_ISLNK(st.st_mode))
        throw AppError(QStringLiteral("Der Teileordner %1 ist eine symbolische Verknüpfung; in "
                                      "ihn werden keine Teile geschrieben")
                           .arg(folder));
    if (!S_ISDIR(st.st_mode))
        throw AppError(QStringLiteral("Der Teileordner %1 ist kein Ordner").arg(folder));
    return true;
}

bool createPartFolder(const QString &folder) {
    if (partFolderExists(folder))
        return false;
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) == 0)
        return true;
    // Saved because the lstat in partFolderExists may overwrite errno.
    const int err = errno;
    // Something took the name meanwhile: a folder will do, anything else is refused.
    if (err == EEXIST && partFolderExists(folder))
        return false;
    throwFileError(err);
}

void syncFolder(int folderFd) {
    // A file system that cannot sync a folder keeps its names its own way.
    if (::fsync(folderFd) != 0 && errno != EINVAL)
        throwFileError(errno);
}

PartFolder::PartFolder(const QString &path, const OpenFailure &failed)
    : m_path(path), m_fd(::open(QFile::encodeName(path).constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (m_fd.valid())
        return;
    const int err = errno;
    // When this returns, the name is missing or is a real folder that would not open, and the
    // saved error is the one to report.
    partFolderExists(path); // names a link or a file in the folder's place
    // Should the handler return after all, the throw below still keeps the constructor from
    // finishing without a descriptor.
    if (failed)
        failed(err);
    throwFileError(err);
}

// With partCount 12, "7" gives 7 and "12" gives 12, while "13", "07" and "+7" give 0. Part numbers
// start at 1, which leaves 0 free to mean no part.
int PartFolder::partNumberOf(const QString &name, int partCount) {
    // A character beyond Latin-1 becomes '?', never a digit.
    return int(plainDecimalOf(name.toLatin1(), 1, partCount).value_or(0));
}

QString PartFolder::pathOf(const QByteArray &name) const {
    return partFileOf(m_path, QFile::decodeName(name));
}

void PartFolder::forEachPart(
    int partCount, const std::function<void(int number, const struct stat &status)> &each) const {
    // A description of its own: a listing never moves the offset of the folder's own one.
    const int listFd = ::openat(m_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        throwFileError(errno);
    // On success the listing owns listFd and closedir closes it; only after a failure does it have
    // to be closed by hand.
    DIR *listing = ::fdopendir(listFd);
    if (!listing) {
        const int err = errno;
        ::close(listFd);
        throwFileError(err);
    }
    while (const dirent *entry = ::readdir(listing)) {
        const int number = partNumberOf(QString::fromLatin1(entry->d_name), partCount);
        struct stat st {};
        // An entry that vanished since it was listed fails the fstatat and is skipped.
        if (number > 0 && ::fstatat(m_fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            each(number, st);
    }
    ::closedir(listing);
}

OpenedPartFile PartFolder::open(const QByteArray &name, int access,
                                const QString &refusedAs) const {
    const QString path = pathOf(name);
    const bool creates = (access & O_CREAT) != 0;
    // The mode 0644 takes effect only when O_CREAT makes the file, and the umask narrows it.
    OpenedPartFile part{UniqueFd(::openat(m_fd.get(), name.constData(),
                                          access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644)),
                        {}};
    const auto fail = [&](int err) {
        creates ? throwCreateError(path, err) : throwOpenError(path, err);
    };
    if (!part.fd.valid()) {
        // O_NOFOLLOW makes openat fail with ELOOP when the name is a link.
        if (errno == ELOOP)
            throw AppError(QStringLiteral("Die Teildatei %1 ist eine symbolische Verknüpfung; "
                                          "sie wird nicht %2")
                               .arg(path, refusedAs));
        fail(errno);
    }
    if (::fstat(part.fd.get(), &part.status) != 0)
        fail(errno);
    // O_NONBLOCK lets a pipe open at once instead of waiting for its other end, so the type has to
    // be tested after the open.
    if (!S_ISREG(part.status.st_mode))
        throw AppError(QStringLiteral("Die Teildatei %1 ist keine gewöhnliche Datei").arg(path));
    return part;
}

bool PartFolder::remove(const QByteArray &name) const {
    // Without AT_REMOVEDIR a folder is not removed, and for a link the link goes, not its target.
    if (::unlinkat(m_fd.get(), name.constData(), 0) == 0)
        return true;
    if (errno != ENOENT)
        throwFileError(errno);
    return false;
}

bool PartFolder::removeParts(int from, int to) const {
    // Listed first, removed after: a listing that names are taken from meanwhile may skip some.
    std::vector<int> numbers;
    forEachPart(to, [&](int number, const struct stat &status) {
        if (number >= from && !S_ISDIR(status.st_mode))
            numbers.push_back(number);
    });
    bool removed = false;
    // remove stands before the "||" so that it runs for each number; the other way round, the
    // first success would keep the rest from being deleted.
    for (const int number : numbers)
        removed = remove(nameOf(number)) || removed;
    return removed;
}

void removePartFiles(const QString &folder, int from, int to, bool joinedFileToo) {
    // A folder that is missing or cannot be opened ends in the catch as well, so callers need not
    // check for it.
    try {
        const PartFolder parts(folder);
        parts.removeParts(from, to);
        if (joinedFileToo)
            parts.remove(JoinedFileName);
    } catch (const AppError &) {
        // Whatever stays is replaced by the next download of it.
    }
}

SyncFailures syncParts(const QString &folder, const std::vector<int> &numbers) {
    SyncFailures failures;
    if (numbers.empty())
        return failures;
    const auto fail = [&](int number, const QString &error) {
        failures.parts.push_back(number);
        if (failures.error.isEmpty())
            failures.error = error;
    };
    try {
        const PartFolder parts(folder);
        for (const int number : numbers) {
            UniqueFd fd(::openat(parts.fd(), PartFolder::nameOf(number).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!fd.valid() && errno == ENOENT)
                continue;
            // Either failure leaves its reason in errno, and the remaining parts are still tried.
            if (!fd.valid() || ::fsync(fd.get()) != 0)
                fail(number, fileErrorText(errno));
        }
        // One flush after the files covers the names of them all. If it fails, no name is sure to
        // survive a crash, so the catch reports the whole list.
        parts.sync();
    } catch (const AppError &e) {
        // Starting afresh keeps a number from appearing twice: for 3, 4, 5 with 4 already failed,
        // the result is 3, 4, 5.
        failures = {};
        for (const int number : numbers)
            fail(number, e.message());
    }
    return failures;
}
