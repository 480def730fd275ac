/*
 * Decides in which folder the program keeps its files. chooseAppDir asks first whether the copy is
 * installed, then probes the executable's folder by creating a file there, and otherwise falls
 * back to the per-user folder. Choosing a folder does not create it; makeOwnerOnlyFolder is a
 * separate step.
 */
#include "storage/AppFolders.h"

#include "common/PosixIo.h"
#include "common/WinFuncs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

QString userConfigFolder() {
    // A relative value is to be ignored, as if it were not set.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable gives an empty string, which is not absolute either, so it takes the same
    // fallback.
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Zelvane");
}

void makeOwnerOnlyFolder(const QString &folder) {
    // Collected from the deepest level upwards but prepended, so parents are made before children:
    // with only /home/u present, /home/u/a/b gives /home/u/a, then /home/u/a/b.
    QStringList missing;
    for (QString level = QDir::cleanPath(QDir(folder).absolutePath());
         !QFileInfo::exists(level) && !missing.contains(level); level = QFileInfo(level).path())
        missing.prepend(level);
    for (const QString &level : std::as_const(missing))
        ::mkdir(QFile::encodeName(level).constData(), S_IRWXU);
}

bool canCreateFilesIn(const QString &folder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QByteArray probe = QFile::encodeName(
            QStringLiteral("%1/.zelvane-probe-%2")
                .arg(folder)
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // O_EXCL makes the open fail on an existing file, so the unlink below can only hit a file
        // made here.
        UniqueFd fd(::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR));
        if (fd.valid()) {
            fd.reset();
            ::unlink(probe.constData());
            return true;
        }
        // Only a name collision is worth another random name; any other error already answers the
        // question.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

QString installedMarker() {
    return QStringLiteral(ZELVANE_INSTALLED_MARKER);
}

bool isInstalledCopy(const QString &executableFolder) {
    return QFileInfo(executableFolder + QLatin1Char('/') + installedMarker()).isFile();
}

QString chooseAppDir(const QString &executableFolder,
                     const std::function<bool(const QString &)> &canCreateFiles,
                     const std::function<bool(const QString &)> &isInstalled) {
    const bool besideExecutable =
        !isInstalled(executableFolder) && canCreateFiles(executableFolder);
    return AddBackslash(besideExecutable ? executableFolder : userConfigFolder());
}
