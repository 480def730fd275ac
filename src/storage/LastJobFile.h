#pragma once

#include "common/JobEntries.h"

#include <QString>

// The last job's four entries, kept from one run to the next: URL, user, password field,
// output file. Created readable by the owner only, since it carries the password; a missing
// folder is made owner-only first (the per-user folder of an installed program's first run).
void writeLastJobFile(const QString &path, const JobEntries &entries);

// Returns false and leaves `into` alone when no file of that name exists (a folder counts as
// none). Otherwise fills the entries in line order and throws at a line that is missing or a
// file that cannot be read, the entries of earlier lines keeping their new values.
bool readLastJobFile(const QString &path, JobEntries &into);
