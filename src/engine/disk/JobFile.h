#pragma once

#include "engine/disk/PartDigest.h"
#include "engine/plan/ResourceIdentity.h"

#include <QString>
#include <map>
#include <optional>

// What the part folder records of the job its parts belong to, in the file "job" inside it:
// whose parts they are (output file, URL, part size), how the plan stands, what the resource
// was when they were fetched, which parts are complete with the checksum of each, and how far a
// join got. It lets a start or a resume refuse a folder of another job, lets the identity outlive
// a restart of the program, and is the one record of which parts are complete; the project file
// beside the output keeps its seven lines as they are.
struct JobRecord {
    QString outputFile; // absolute and clean, as the owner check compares it
    QString url;        // never with user information: it is stripped when written
    int partSizeMB = 0;
    // The plan's parts as it stands. While nobody told the resource's size (identity.size -1)
    // the end is open and this is only how far the plan has grown: never a reason to drop a
    // part past it.
    int partCount = 0;
    ResourceIdentity identity;
    // Parts the join has copied into the output; partCount once the output is complete and in
    // its place (what may follow is only the removal of the parts). 0 until a join records it.
    int joinedParts = 0;
    // The parts (from 0) complete on disk and what each held then. A record of the first format
    // has none: the project file's line 5 then says how far the parts are.
    std::optional<std::map<int, PartDigest>> complete;
    // Validator values besides the identity's that answers carried while fresh looks found the
    // same file (a cluster's nodes): a resume takes them again. Only in a record that has its
    // complete parts.
    AcceptedValidators accepted;

    bool operator==(const JobRecord &) const = default;
};

// A job file holds a few short lines and one line per complete part; anything larger is not one.
inline constexpr qint64 MaxJobFileBytes = 64 * 1024 * 1024;

// "<partFolder>/job".
QString jobFileOf(const QString &partFolder);

// The output file as the job file records and the owner check compares it: absolute and clean.
QString recordedOutputOf(const QString &outputFile);

// Writes the record in one step (a temporary file beside it, flushed and renamed over the old
// one, the folder flushed too), so that a crash leaves the old record or the new one, never a
// mix. A link at the file's name is replaced, never followed. Throws AppError: as the entry
// check for a value with a control character, as partFolderExists for a folder that is a link
// or a file, or "Datei "<path>" kann nicht erstellt werden. <text>".
void writeJobFile(const QString &partFolder, const JobRecord &record);

// The record of the folder's job; nullopt when the folder or its job file does not exist (a new
// folder, or one of a version that wrote none). The file is outside input: anything but a plain
// file of at most MaxJobFileBytes whose every line is what this version writes is refused with
// AppError "Der Teileordner <folder> enthält eine Auftragsdatei, die Zelvane nicht lesen kann
// (<reason>). ..." — a file of another program or version included, since its parts may belong
// to anything.
std::optional<JobRecord> readJobFile(const QString &partFolder);

// Removes the job file and any temporary file a write of it left behind, so that the folder can
// go after the join. A file that is not there is fine; other failures are ignored (the folder's
// removal then reports them).
void removeJobFile(const QString &partFolder);

// Refuses a part folder that holds the parts of another job: one whose job file names another
// output file, another URL or another part size. Throws AppError naming the folder and the
// other job's output; as readJobFile for a job file it cannot read. Returns the folder's record
// when it belongs to this job, nullopt when there is none (a new folder, or one of an earlier
// version, which is taken as it is).
std::optional<JobRecord> checkPartFolderOwner(const QString &partFolder, const QString &outputFile,
                                              const QString &url, int partSizeMB);
