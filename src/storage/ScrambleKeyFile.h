#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The installation's ScrambleKey, the starting key of the password scrambler, comes from a small
// configuration file, so that a packager or an administrator can choose it without a build:
//
//   ScrambleKey=48613
//
// Lines starting with "#" and blank lines are ignored; the value is decimal, 0 to 65535.

// The key a program uses when no file names one.
inline constexpr quint16 DefaultScrambleKey = 48613;

inline constexpr char ScrambleKeyFileName[] = "zelvane.conf";

// Where the file of the program in `executableFolder` lies. An installed copy reads it from its
// prefix's configuration folder: /etc for a program in /usr/bin (where the package puts it), else
// <prefix>/etc, where `cmake --install` puts it. Any other copy (the build folder, the executable
// copied into a folder of its own) reads it from beside the executable.
QString scrambleKeyFileOf(const QString &executableFolder,
                          const std::function<bool(const QString &)> &isInstalled);

// The key the file names; DefaultScrambleKey when there is no file, or it names no valid key: a
// stored password then only reads back as another one, which is all a wrong key can do.
quint16 readScrambleKeyFile(const QString &path);
