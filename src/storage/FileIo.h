#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// The path as the user is shown it in error messages: absolute, otherwise as given.
QString displayPath(const QString &path);

// The program's own files (project file, last-job file, settings, window position) hold a few
// short lines; a larger file is not one of them and is not read.
inline constexpr qint64 MaxStoredFileBytes = 64 * 1024;

// Reads the whole file, which must be a plain file of at most MaxStoredFileBytes. Throws AppError
// "Datei <path> kann nicht geöffnet werden. <text>", the text saying why.
QByteArray readWholeFile(const QString &path);

// Replaces the file with `bytes` in one step: a temporary file in the same folder is written,
// flushed to disk and renamed over the old one, so a crash or a full disk never leaves a
// half-written file behind and a failed write keeps the old file. A new file gets `perms`
// (less the process umask). Throws AppError "Datei "<path>" kann nicht erstellt werden. <text>".
void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         QFileDevice::Permissions perms);

inline constexpr QFileDevice::Permissions PublicFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther;
// For files that carry the scrambled password: readable by their owner only.
inline constexpr QFileDevice::Permissions PrivateFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
