#pragma once

#include "common/JobEntries.h"
#include "common/UrlUserInfo.h"

#include <QString>

// Refuses entries that the stored files cannot hold, before anything is created or the window
// changes. The project file, the last-job file and the job file keep one value per line, so the
// URL, the output file and the user name must not hold a control character (below U+0020, or
// U+007F); and a URL must not carry a user or password before its host: those are sent only
// from their own fields, and the password is stored only scrambled. Throws AppError with a
// German message; the password entry is not looked at (it is stored encoded).
void checkJobEntries(const JobEntries &entries);
