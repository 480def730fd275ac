#pragma once

#include <QString>

// German texts for operating-system errors, as the user sees them.

// The short text of a failed file operation: "Datei nicht gefunden", "E/A-Fehler 112", ...
QString fileErrorText(int err);

// The system's own description of an error, used after the file name in open/create errors.
QString systemErrorText(int err);

[[noreturn]] void throwFileError(int err);
// "Datei "<path>" kann nicht erstellt werden. <system text>"
[[noreturn]] void throwCreateError(const QString &path, int err);
// "Datei <path> kann nicht geöffnet werden. <system text>"
[[noreturn]] void throwOpenError(const QString &path, int err);
// The same with a reason of the program's own, for what the system does not report.
[[noreturn]] void throwOpenError(const QString &path, const QString &reason);
