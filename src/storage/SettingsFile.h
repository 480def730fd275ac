#pragma once

#include "common/Settings.h"

#include <QString>

// The 5 lines: proxy host 1, proxy port 1, proxy host 2, proxy port 2, part size in MB. Hosts
// are kept exactly as typed. A missing folder is made owner-only first, as for the last job.
void writeSettingsFile(const QString &path, const Settings &settings);

// Returns false and leaves `into` alone when no file of that name exists (a folder counts as
// none): the caller then applies the first-run defaults. Otherwise reads the lines in order and
// throws at a failing line; the fields before it keep their new values, the later ones the
// values they had. Those are the caller's "before" values, which for start-up are empty hosts,
// ports 0 and part size 0: the default of 5 belongs to the first run only.
bool readSettingsFile(const QString &path, Settings &into);
