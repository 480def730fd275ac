#include "ui/DialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString dialogFolder(const QString &outputEntry) {
    const QFileInfo entry(outputEntry);
    // A relative entry names no folder of its own: it would be the working folder.
    if (!outputEntry.isEmpty() && entry.isAbsolute()) {
        if (entry.isDir())
            return entry.absoluteFilePath();
        const QFileInfo folder(entry.absolutePath());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}
