/*
 * Carries out planned faults on the driver, the server's file, the peers or the job's folder, and
 * returns a line of text saying what happened. duringRun() serves the kinds that strike a running
 * driver, betweenRuns() those that need a stopped job. A full disk, a blocked project file and a
 * stopped server are remembered in flags under m_mutex, and repairBeforeResume() undoes exactly
 * these three. Damage to part files stays, as the resumed driver has to cope with it.
 */
#include "FaultInjector.h"

#include "PartSnapshot.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

FaultInjector::FaultInjector(const SoakScenario &scenario, ServerFile &file, SoakPeers &peers,
                             const SoakFolder &folder)
    : m_scenario(scenario), m_file(file), m_peers(peers), m_folder(folder) {}

QString FaultInjector::duringRun(const PlannedFault &fault, DriverProcess &driver) {
    // Megabytes are decimal here: a part size of 5 gives 5,000,000 bytes.
    const int partBytes = m_scenario.partSizeMB * 1000000;
    switch (fault.kind) {
    case FaultKind::Kill:
        return driver.kill() ? QStringLiteral("driver killed (SIGKILL)")
                             : QStringLiteral("driver gone before the kill");
    case FaultKind::StopResume:
        return driver.requestStop() ? QStringLiteral("stop asked for")
                                    : QStringLiteral("driver gone before the stop");
    case FaultKind::ReplaceSameSize:
        return m_file.rewriteInPlace(partBytes, fault.salt);
    case FaultKind::ReplaceOtherSize:
        return m_file.replaceWithOtherSize(fault.salt);
    case FaultKind::Shrink:
        return m_file.shrink(fault.salt);
    case FaultKind::Grow:
        return m_file.grow(fault.salt);
    case FaultKind::ValidatorsFlip:
        return m_file.startAlternating();
    case FaultKind::ValidatorsChange:
        return m_file.changeValidators();
    case FaultKind::ProxyKilled:
        return m_peers.killProxy(fault.slot);
    case FaultKind::SlowSlot:
        return m_peers.slowDown(fault.slot, m_scenario.scale.slowBytesPerSecond);
    case FaultKind::DiskFull:
        return fillDisk();
    case FaultKind::ProjectUnwritable:
        return blockProjectFile();
    // Kinds meant for a stopped job end here: nothing is touched, and the text says so.
    default:
        return QStringLiteral("%1 does not act while the driver runs").arg(nameOf(fault.kind));
    }
}

QString FaultInjector::betweenRuns(const PlannedFault &fault) {
    switch (fault.kind) {
    case FaultKind::PartRemoved:
    case FaultKind::PartCut:
    case FaultKind::PartDamaged:
        return spoilPart(fault);
    case FaultKind::FolderEmptied:
        return emptyFolder();
    case FaultKind::ServerGone: {
        // The flag and the server change under one lock, as in repairBeforeResume(). That method
        // starts the server again, so a resume that is to find it gone must come before the next
        // call.
        std::lock_guard lock(m_mutex);
        m_peers.stopOrigin();
        m_originDown = true;
        return QStringLiteral("server stopped for the next resume");
    }
    default:
        return QStringLiteral("%1 does not act between runs").arg(nameOf(fault.kind));
    }
}

// Each repair clears its flag, so a second call without a new fault does nothing and returns an
// empty list.
QStringList FaultInjector::repairBeforeResume() {
    std::lock_guard lock(m_mutex);
    QStringList done;
    if (m_diskFull) {
        QFile::remove(m_folder.filler());
        m_diskFull = false;
        done << QStringLiteral("room made on the disk");
    }
    if (m_projectBlocked) {
        // The project file's name is a folder with a child at this point, so a plain file removal
        // would fail. It has to go before the saved file can be written under the same name.
        QDir(m_folder.projectFile()).removeRecursively();
        // When there was no project file before the fault, the name is simply left free.
        if (m_projectExisted) {
            QFile file(m_folder.projectFile());
            if (file.open(QIODevice::WriteOnly))
                file.write(m_savedProject);
        }
        m_projectBlocked = false;
        done << QStringLiteral("project file writable again, as it was");
    }
    if (m_originDown) {
        m_peers.startOrigin();
        m_originDown = false;
        done << QStringLiteral("server back");
    }
    return done;
}

bool FaultInjector::diskFull() const {
    std::lock_guard lock(m_mutex);
    return m_diskFull;
}

bool FaultInjector::projectBlocked() const {
    std::lock_guard lock(m_mutex);
    return m_projectBlocked;
}

QString FaultInjector::fillDisk() {
    // Without a disk of its own for the job, filling is skipped and the text gives the folder's
    // note as the reason.
    if (!m_folder.hasOwnDisk())
        return QStringLiteral("disk-full left out: %1").arg(m_folder.diskNote());
    // Written until the disk refuses: the room left is then too small for any part.
    const int fd = ::open(QFile::encodeName(m_folder.filler()).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return QStringLiteral("disk-full: the filler cannot be made");
    const QByteArray block(1 << 20, 'f');
    qint64 written = 0;
    for (;;) {
        // A write may be short when room runs out. With 2.5 MiB left, two blocks go in whole, the
        // third about half, and the next write fails and ends the loop; `written` adds up what was
        // really taken.
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    // Locked only after the long write, so diskFull() does not have to wait for it and reports
    // true once the disk is full.
    std::lock_guard lock(m_mutex);
    m_diskFull = true;
    return QStringLiteral("disk filled with %1 bytes").arg(written);
}

QString FaultInjector::blockProjectFile() {
    // A folder at the project file's name: no write or rename reaches it, for root too.
    std::lock_guard lock(m_mutex);
    QFile file(m_folder.projectFile());
    // Opening for reading doubles as the test for existence. The content must be read before the
    // removal below, since repairBeforeResume() writes it back from memory.
    m_projectExisted = file.open(QIODevice::ReadOnly);
    m_savedProject = m_projectExisted ? file.readAll() : QByteArray();
    file.close();
    QFile::remove(m_folder.projectFile());
    // The child folder keeps the blocking folder from being empty, so a plain rmdir cannot clear
    // it away either.
    QDir().mkpath(m_folder.projectFile() + QStringLiteral("/blocked"));
    m_projectBlocked = true;
    return QStringLiteral("project file made unwritable (%1)")
        .arg(m_projectExisted ? QStringLiteral("its lines kept aside")
                              : QStringLiteral("there was none yet"));
}

// Picks one finished part by comparing the folder with the server's current bytes, then removes,
// halves or damages it. With no finished part nothing is changed.
QString FaultInjector::spoilPart(const PlannedFault &fault) {
    const qint64 partBytes = qint64(m_scenario.partSizeMB) * 1000000;
    const PartSnapshot snapshot =
        PartSnapshot::take(m_folder.partFolder(), partBytes, m_file.current().bytes);
    QList<int> whole;
    for (auto it = snapshot.parts().begin(); it != snapshot.parts().end(); ++it) {
        if (it->whole)
            whole << it.key();
    }
    if (whole.isEmpty())
        return QStringLiteral("%1: no finished part on disk").arg(nameOf(fault.kind));
    // The modulo maps any planned index of zero or more onto the parts that exist: index 7 with 3
    // finished parts gives 1, the second in the list.
    const int part = whole[fault.partIndex % whole.size()];
    const QString path = m_folder.partFolder() + QLatin1Char('/') + QString::number(part);
    QFile file(path);
    switch (fault.kind) {
    case FaultKind::PartRemoved:
        file.remove();
        return QStringLiteral("part %1 removed").arg(part);
    case FaultKind::PartCut: {
        // Integer halving: 5,000,001 bytes become 2,500,000.
        const qint64 size = file.size();
        file.resize(size / 2);
        return QStringLiteral("part %1 cut from %2 to %3 bytes").arg(part).arg(size).arg(size / 2);
    }
    default: {
        if (!file.open(QIODevice::ReadWrite))
            return QStringLiteral("part %1 cannot be opened").arg(part);
        // The damage sits in the middle and keeps the file's length, so a check of the size alone
        // does not notice it. Inverting guarantees that each byte read differs afterwards, for
        // example 0x00 becomes 0xFF.
        const qint64 at = file.size() / 2;
        file.seek(at);
        QByteArray bytes = file.read(16);
        for (char &c : bytes)
            c = char(~c);
        // Reading moved the position past these bytes; without going back, the write would land
        // behind them.
        file.seek(at);
        file.write(bytes);
        return QStringLiteral("part %1 damaged: 16 bytes at %2 inverted").arg(part).arg(at);
    }
    }
}

QString FaultInjector::emptyFolder() {
    QDir dir(m_folder.partFolder());
    int removed = 0;
    // The list is complete before the first removal. Subfolders and the part folder itself stay,
    // and only removals that succeed are counted.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        removed += dir.remove(name) ? 1 : 0;
    return QStringLiteral("part folder emptied: %1 files removed").arg(removed);
}
