/*
 * Creates a run's folder, mounts a tmpfs of limited size over it when one is asked for, and
 * removes both at the end unless they are to be kept. A failed mount is no error: the run goes on
 * in the plain folder, with the reason in the note.
 */
#include "SoakFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

SoakFolder::SoakFolder(const QString &path, qint64 diskBytes, bool keep)
    : m_path(path), m_keep(keep) {
    QDir().mkpath(path);
    if (diskBytes <= 0)
        return;
    const QByteArray options = "size=" + QByteArray::number(diskBytes) + ",mode=0755";
    if (::mount("zelvane-soak", QFile::encodeName(path).constData(), "tmpfs", 0,
                options.constData()) == 0)
        m_mounted = true;
    else
        m_diskNote = QStringLiteral("no tmpfs (%1): the disk-full fault is left out")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

SoakFolder::~SoakFolder() {
    // A folder kept on a disk of its own stays mounted, to be looked at.
    if (m_keep)
        return;
    // Unmounted before the removal, because a mount point in use cannot be removed; MNT_DETACH
    // works even while files in it are open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    QDir(m_path).removeRecursively();
}
