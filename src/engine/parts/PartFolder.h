#pragma once

#include "common/PosixIo.h"

#include <QString>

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

// Removes what a job keeps in its part folder (the parts "1" to `partCount`, the join's file and
// the job file), then the folder itself. Files of anyone else stay, and so does the folder then;
// failures are not reported: nothing of the job's result depends on them.
void removePartFolder(const QString &folder, int partCount);
