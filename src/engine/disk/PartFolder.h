#pragma once

#include "common/PosixIo.h"

#include <QString>
#include <sys/stat.h>

// The part folder is used only as a real folder: parts are never written through a symbolic link
// that someone put in its place, nor into whatever such a link points to.

// Whether the part folder exists. Throws AppError when something other than a folder stands at
// its name: "Der Teileordner <path> ist eine symbolische Verknüpfung ..." or "... ist kein Ordner".
bool partFolderExists(const QString &folder);

// Creates the part folder (one level) unless it exists. Throws AppError as partFolderExists, or
// with the platform's file error when it cannot be made.
void createPartFolder(const QString &folder);

// Opens the part folder to create `partFile` in it, without following a link at the folder's
// name. Throws AppError as partFolderExists, or the platform's error for creating `partFile`.
UniqueFd openPartFolder(const QString &folder, const QString &partFile);

// Flushes an opened folder, so that the names created, renamed or removed in it outlive a crash.
// Throws AppError with the platform's file error.
void syncFolder(int folderFd);

// A part file opened as a plain file, with its status at the open.
struct OpenedPartFile {
    UniqueFd fd;
    struct stat status;
};

// Opens the part file `path` by its `name` in the opened part folder `folderFd`, with `access`
// (O_RDONLY, or O_RDWR | O_CREAT), never through a link and never blocking on a pipe or a device
// in its place. Throws AppError: "Die Teildatei <path> ist eine symbolische Verknüpfung; sie
// wird nicht <refusedAs>", "... ist keine gewöhnliche Datei", or the platform's error.
OpenedPartFile openPartFile(int folderFd, const QByteArray &name, const QString &path, int access,
                            const QString &refusedAs);

// Removes what a job keeps in its part folder: the parts "1" to `partCount`, the join's file and
// the job file. The folder stays, and so does anything of anyone else in it.
void removeJobParts(const QString &folder, int partCount);

// Removes what a job keeps in its part folder (removeJobParts), then the folder itself. Files of
// anyone else stay, and so does the folder then; failures are not reported: nothing of the job's
// result depends on them.
void removePartFolder(const QString &folder, int partCount);
