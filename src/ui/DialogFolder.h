#pragma once

#include <QString>

// The folder the file dialogs open in: the folder of the output file when the entry names an
// existing one (or is an existing folder itself), otherwise the user's download folder, otherwise
// the home folder. Never the working folder: the program may have been started anywhere.
QString dialogFolder(const QString &outputEntry);
