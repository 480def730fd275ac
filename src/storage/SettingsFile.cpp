/*
 * Keeps the settings as bare lines in which position alone tells the fields apart, so the order of
 * the writer's appends and the reader's indices 0 to 4 must change together.
 */
#include "storage/SettingsFile.h"

#include "storage/AppFolders.h"
#include "storage/LineList.h"

#include <QFileInfo>

void writeSettingsFile(const QString &path, const Settings &settings) {
    LineList lines;
    lines.append(settings.ProxyServer1);
    lines.appendInt(settings.ProxyPort1);
    lines.append(settings.ProxyServer2);
    lines.appendInt(settings.ProxyPort2);
    lines.appendInt(settings.PartSizeMB);
    makeOwnerOnlyFolder(QFileInfo(path).absolutePath());
    lines.save(path);
}

bool readSettingsFile(const QString &path, Settings &into) {
    if (!QFileInfo(path).isFile())
        return false;
    // Loading comes before the first assignment, so a throw here still leaves `into` untouched.
    const LineList lines = LineList::load(path);
    into.ProxyServer1 = lines.line(0);
    into.ProxyPort1 = lines.intLine(1);
    into.ProxyServer2 = lines.line(2);
    into.ProxyPort2 = lines.intLine(3);
    into.PartSizeMB = lines.intLine(4);
    return true;
}
