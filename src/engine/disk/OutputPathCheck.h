#pragma once

#include <QString>
#include <optional>

// Refuses an output file that a download cannot be run for, before anything is created or the
// window changes: no name, a name ending in ".tmp" (its part folder would be the output itself),
// an existing folder, a folder of its own that does not exist, or a part folder's name taken by
// something other than a folder. Throws AppError with a German message naming the path.
void checkOutputPath(const QString &outputFile);

// Why the output's place cannot take the file, found before the first byte rather than at the
// join's last step: the folders that the parts and the output go into (the output's own, that of
// a link's target, an existing part folder) on a read-only mount, marked immutable, or not
// writable for this user; an existing output file marked immutable or append-only, or owned by
// someone else in a folder where only owners may replace files. The German details name the
// file or folder and what to do; nullopt when nothing is in the way.
std::optional<QString> outputPlaceRefusal(const QString &outputFile);
