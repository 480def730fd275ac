#include "storage/ScrambleKeyFile.h"

#include "common/AppError.h"
#include "storage/AppFolders.h"
#include "storage/EncryptIt.h"
#include "storage/FileIo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

QString executableFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // A tool or test without an application object: the folder of the running executable.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

quint16 ScrambleKey() {
    // Read once: what one run wrote, it reads back, even when the file changes meanwhile.
    static const quint16 key =
        readScrambleKeyFile(scrambleKeyFileOf(executableFolder(), isInstalledCopy));
    return key;
}

QString scrambleKeyFileOf(const QString &executableFolder,
                          const std::function<bool(const QString &)> &isInstalled) {
    const QString name = QString::fromLatin1(ScrambleKeyFileName);
    if (!isInstalled(executableFolder))
        return executableFolder + QLatin1Char('/') + name;
    // The prefix is where the install put the program's folder; /usr keeps its configuration in
    // /etc, as every distribution does.
    const QString prefix =
        QDir::cleanPath(executableFolder + QStringLiteral("/" ZELVANE_PREFIX_FROM_BINDIR));
    const QString etc =
        prefix == QStringLiteral("/usr") ? QStringLiteral("/etc") : prefix + QStringLiteral("/etc");
    return etc + QLatin1Char('/') + name;
}

quint16 readScrambleKeyFile(const QString &path) {
    if (!QFileInfo(path).isFile())
        return DefaultScrambleKey;
    QByteArray bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const AppError &) {
        return DefaultScrambleKey;
    }
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QStringLiteral("ScrambleKey"))
            continue;
        const QString value = line.mid(equals + 1).trimmed();
        bool ok = false;
        const uint key = value.toUInt(&ok, 10);
        // Only plain decimal digits: "+5", "0x10" or "1e3" are no key an admin meant.
        const bool digits =
            !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
        return ok && digits && key <= 0xFFFF ? quint16(key) : DefaultScrambleKey;
    }
    return DefaultScrambleKey;
}
