/*
 * Saves and restores the state of a resumable job as seven lines, the shared entry lines first and
 * three integers after them. Reading relies on exactly the order in which writing appends.
 */
#include "storage/ProjectFile.h"

#include "storage/JobEntryLines.h"
#include "storage/LineList.h"

#include <QFile>
#include <QFileInfo>

void writeProjectFile(const QString &path, const ProjectFileData &data) {
    LineList lines;
    appendJobEntryLines(lines, data.entries);
    lines.appendInt(data.partsHandedOut);
    lines.appendInt(data.partCount);
    lines.appendInt(data.partSizeMB);
    lines.save(path, PrivateFilePermissions);
}

void readProjectFile(const QString &path, ProjectFileData &into) {
    const LineList lines = LineList::load(path);
    readJobEntryLines(lines, into.entries);
    // Indexes 0 to 3 belong to the entry lines, so the integers start at 4.
    into.partsHandedOut = lines.intLine(4);
    into.partCount = lines.intLine(5);
    into.partSizeMB = lines.intLine(6);
}

void deleteProjectFile(const QString &path) {
    const QFileInfo info(path);
    // isFile follows links, so a dangling link needs the second test; a link to a folder is left
    // alone.
    if (info.isFile() || (info.isSymLink() && !info.isDir()))
        QFile::remove(path);
}
