/*
 * Writes a file's new version under a temporary name in the target's own folder and renames it
 * into place. The calls go in order: create opens the temporary file, the caller writes through
 * its descriptor, and commit publishes it. The stored temporary name doubles as the state: while
 * it is set, the destructor has a file to remove.
 */
#include "common/ReplacementFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

void syncFolder(const QString &folder) {
    UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get()); // best effort: the data itself is already on disk
}

} // namespace

QString finalTarget(const QString &path) {
    // The kernel follows no more than 40 links, and neither do we.
    QString target = path;
    // A dangling link yields the missing file's path, so the file gets created where the link
    // points.
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        target = info.symLinkTarget();
    }
    return target;
}

ReplacementFile::ReplacementFile(const QString &path, LinkAtPath link, TempName tempName)
    : m_target(link == LinkAtPath::Follow ? finalTarget(path) : path), m_tempNaming(tempName) {}

ReplacementFile::~ReplacementFile() {
    // Empty after a failed first create or a finished commit, so then nothing is unlinked.
    if (!m_tempName.isEmpty()) {
        m_fd.reset();
        ::unlink(m_tempName.constData());
    }
}

int ReplacementFile::create(QFileDevice::Permissions perms) {
    const QFileInfo target(m_target);
    if (m_tempNaming == TempName::Fixed) {
        const QByteArray name = QFile::encodeName(
            QStringLiteral("%1/.%2.zelvane.tmp").arg(target.absolutePath(), target.fileName()));
        // Whatever stands there is a leftover: removed, never written through.
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            return errno;
        // O_EXCL makes the open fail if another writer, or a link, took the name after the unlink.
        m_fd.reset(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          toMode(perms)));
        if (!m_fd.valid())
            return errno;
        m_tempName = name;
        return 0;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "a.txt" and the random value 0x2a this gives ".a.txt.0000002a.tmp".
        const QByteArray name = QFile::encodeName(
            QStringLiteral("%1/.%2.%3.tmp")
                .arg(target.absolutePath(), target.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        m_fd.reset(
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, toMode(perms)));
        if (m_fd.valid()) {
            m_tempName = name;
            return 0;
        }
        // Only a taken name is worth another draw; a missing folder would fail the same way again.
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int ReplacementFile::commit() {
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content. A failure up to and including the rename keeps the temporary name, so
    // the destructor cleans up.
    if (::fsync(m_fd.get()) != 0)
        return errno;
    if (const int err = m_fd.close())
        return err;
    if (::rename(m_tempName.constData(), QFile::encodeName(m_target).constData()) != 0)
        return errno;
    m_tempName.clear();
    syncFolder(QFileInfo(m_target).absolutePath());
    return 0;
}
