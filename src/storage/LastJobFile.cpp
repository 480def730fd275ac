/*
 * Stores and reloads the four job entries as a line list, making the folder before the save
 * because the temporary file is written in it.
 */
#include "storage/LastJobFile.h"

#include "storage/AppFolders.h"
#include "storage/JobEntryLines.h"
#include "storage/LineList.h"

#include <QFileInfo>

void writeLastJobFile(const QString &path, const JobEntries &entries) {
    LineList lines;
    appendJobEntryLines(lines, entries);
    makeOwnerOnlyFolder(QFileInfo(path).absolutePath());
    lines.save(path, PrivateFilePermissions);
}

bool readLastJobFile(const QString &path, JobEntries &into) {
    if (!QFileInfo(path).isFile())
        return false;
    // The whole file is loaded before the first entry is set, so a failed load leaves `into`
    // untouched.
    readJobEntryLines(LineList::load(path), into);
    return true;
}
