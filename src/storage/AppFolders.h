#pragma once

#include <QString>

#include <functional>

// The per-user folder of this program, $XDG_CONFIG_HOME/Zelvane (default ~/.config/Zelvane),
// without a trailing delimiter. The window position lives there, and the settings and the last
// job too when the program's own folder may not be written.
QString userConfigFolder();

// Creates the folder and every missing level above it, each new level readable by its owner only,
// since the files in it carry the scrambled password. Levels that exist keep their permissions.
// Never throws: a folder that could not be made shows up in the write that follows.
void makeOwnerOnlyFolder(const QString &folder);

// Whether a file can be created in the folder. It tries, with a file it removes at once: asking
// for write access would say yes to root on a read-only mount or a folder such as /proc.
bool canCreateFilesIn(const QString &folder);

// AppDir, with its trailing delimiter: the executable's folder when files can be created there
// (a copy run from its own folder), else the per-user folder (an installed program). Decided
// once at start-up; `canCreateFiles` is asked about the executable's folder only.
QString chooseAppDir(const QString &executableFolder,
                     const std::function<bool(const QString &)> &canCreateFiles = canCreateFilesIn);
