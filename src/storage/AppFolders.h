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

// Whether the executable in `executableFolder` is an installed copy, one that `cmake --install` or
// the package put into place: the install puts the program's AppStream metadata beside it at a
// fixed place relative to the executable (../share/metainfo/<id>.metainfo.xml in the usual
// layout), which a build folder or a copy of the executable alone never has.
bool isInstalledCopy(const QString &executableFolder);
// That place, relative to the executable's folder.
QString installedMarker();

// AppDir, with its trailing delimiter. An installed copy always keeps its files in the per-user
// folder, whoever runs it: to root every folder is writable, and /usr/bin is no place for them.
// Any other copy (the build folder, the executable copied into a folder of its own) keeps them in
// the executable's folder when files can be created there, else in the per-user folder. Decided
// once at start-up; both questions are asked about the executable's folder only.
QString chooseAppDir(const QString &executableFolder,
                     const std::function<bool(const QString &)> &canCreateFiles = canCreateFilesIn,
                     const std::function<bool(const QString &)> &isInstalled = isInstalledCopy);
