#pragma once

#include "storage/ProjectFile.h"

#include <QString>

// A project file is applied only when it describes a job that can go on: at least one part, a
// first missing part inside the plan, a part size the plan can take, an output that can work,
// and the part folder when parts were fetched already. Throws AppError naming the file `path`.
void checkResumable(const QString &path, const ProjectFileData &data);
