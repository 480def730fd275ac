#include "engine/disk/PartFolder.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "engine/disk/JobFile.h"
#include "engine/plan/PartPlan.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool partFolderExists(const QString &folder) {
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

void createPartFolder(const QString &folder) {
    if (partFolderExists(folder))
        return;
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) == 0)
        return;
    const int err = errno;
    // Something took the name meanwhile: a folder will do, anything else is refused.
    if (err == EEXIST && partFolderExists(folder))
        return;
    throwFileError(err);
}

UniqueFd openPartFolder(const QString &folder, const QString &partFile) {
    UniqueFd fd(::open(QFile::encodeName(folder).constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        partFolderExists(folder); // names a link or a file in the folder's place
        throwCreateError(partFile, err);
    }
    return fd;
}

void syncFolder(int folderFd) {
    // A file system that cannot sync a folder keeps its names its own way.
    if (::fsync(folderFd) != 0 && errno != EINVAL)
        throwFileError(errno);
}

OpenedPartFile openPartFile(int folderFd, const QByteArray &name, const QString &path, int access,
                            const QString &refusedAs) {
    const bool creates = (access & O_CREAT) != 0;
    OpenedPartFile part{UniqueFd(::openat(folderFd, name.constData(),
                                          access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644)),
                        {}};
    const auto fail = [&](int err) {
        creates ? throwCreateError(path, err) : throwOpenError(path, err);
    };
    if (!part.fd.valid()) {
        if (errno == ELOOP)
            throw AppError(QStringLiteral("Die Teildatei %1 ist eine symbolische Verknüpfung; "
                                          "sie wird nicht %2")
                               .arg(path, refusedAs));
        fail(errno);
    }
    if (::fstat(part.fd.get(), &part.status) != 0)
        fail(errno);
    if (!S_ISREG(part.status.st_mode))
        throw AppError(QStringLiteral("Die Teildatei %1 ist keine gewöhnliche Datei").arg(path));
    return part;
}

void removePartFolder(const QString &folder, int partCount) {
    removeJobParts(folder, partCount);
    ::rmdir(QFile::encodeName(folder).constData());
}

void removeJobParts(const QString &folder, int partCount) {
    // Only what the folder holds is looked at: a plan of a billion parts costs no more than the
    // files that are really there.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        bool isNumber = false;
        const qint64 number = name.toLongLong(&isNumber);
        if (isNumber && number >= 1 && number <= partCount && QString::number(number) == name)
            QFile::remove(partFileOf(folder, name));
    }
    QFile::remove(partFileOf(folder, QStringLiteral("joined")));
    removeJobFile(folder);
}
