#pragma once

#include "common/JobEntries.h"

#include <QString>

// What a resume needs: the four entries and the state of the part plan.
struct ProjectFileData {
    JobEntries entries;
    int partsHandedOut = 0; // 0 when written as the plan is made
    int partCount = 0;
    int partSizeMB = 0;

    bool operator==(const ProjectFileData &) const = default;
};

// The 7 lines: URL, user, password field, output file, parts handed out, part count, part size.
// Created readable by the owner only, since it carries the password.
void writeProjectFile(const QString &path, const ProjectFileData &data);

// Sets the fields in line order. A line that is missing or not an integer throws; the fields of
// the lines before it keep their new values, the later ones are left untouched. Extra lines are
// ignored.
void readProjectFile(const QString &path, ProjectFileData &into);

// Deletes the file if one of that name exists. A folder of that name is left alone and a failed
// delete is ignored: the parts are joined already and the file has done its work.
void deleteProjectFile(const QString &path);
