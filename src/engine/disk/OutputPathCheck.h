#pragma once

#include <QString>

// Refuses an output file that a download cannot be run for, before anything is created or the
// window changes: no name, a name ending in ".tmp" (its part folder would be the output itself),
// an existing folder, a folder of its own that does not exist, or a part folder's name taken by
// something other than a folder. Throws AppError with a German message naming the path.
void checkOutputPath(const QString &outputFile);
