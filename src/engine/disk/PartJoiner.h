#pragma once

#include "common/AppError.h"
#include "common/FileCopy.h"
#include "engine/disk/PartDigest.h"

#include <QString>
#include <atomic>
#include <functional>
#include <map>

// The parts are joined into this file inside the part folder, beside the parts "1".."N", and
// it becomes the output when the last part is in.
inline constexpr char JoinedFileName[] = "joined";
QString joinedFileOf(const QString &partFolder);

// What a join works on. Part k lies at offset (k - 1) × partBytes of the joined file.
struct JoinPlan {
    QString partFolder;
    QString outputFile;
    int partCount = 0;
    // The length of every part but the last; the last may have any length.
    qint64 partBytes = 0;
    // Parts already in the joined file by the record of an earlier, interrupted join; 0 at first.
    int joinedParts = 0;
    // The output's size when the resource told it, -1 when not: a joined file of another length
    // never takes the output's place.
    qint64 size = -1;
    // What the parts (from 0) held when they were complete: a part whose bytes are not that any
    // more is never joined.
    std::map<int, PartDigest> digests;
};

// A part on disk no longer holds what it held when it was complete: bytes damaged on this disk.
class PartDamagedError : public AppError {
public:
    PartDamagedError(int partNumber, const QString &message)
        : AppError(message), m_partNumber(partNumber) {}
    int partNumber() const { return m_partNumber; }

private:
    int m_partNumber;
};

struct JoinOptions {
    CopyOptions copy;
};

enum class JoinResult {
    Joined,        // the output holds the parts; the part folder holds no part and no joined file
    AlreadyJoined, // an earlier run got to the end: nothing was touched
    Cancelled,     // `cancel` was set; the record and the folder are as a resume expects them
};

// Joins the parts after `joinedParts` into the joined file, in the room of the file's size plus
// two parts: part k is copied to its offset, flushed, recorded by `recordJoined(k)` (which must
// make the record durable before it returns, and may throw AppError), then its file is removed.
// The flush, record and removal of part k run on a thread of the join's own while part k + 1 is
// copied: `recordJoined` is called there, once per part, in order, and never after joinParts has
// returned or thrown. A join killed at any point of this finishes from its record without any
// part fetched again: the joined file is cut back to what the record counts, and the part files
// the record counts that are still there are removed. After the last part the joined file is
// renamed over the output (a symbolic link at the output's name is followed) and the output's
// folder is flushed; until then an older output of that name stays as it was.
//
// Touches no file but the parts, the joined file and the output; the job's own files in the
// folder are left alone. May run on any thread; `cancel` is looked at between blocks of a copy
// and between parts (a part copied completely is still handed over). Throws AppError with the
// platform's file error, or naming a part file that is missing, a link, not a plain file or of
// the wrong length, a copy that came short of its part's length (as the kernel's copy may on some
// file systems), a joined file whose size is not `size`, or the error `recordJoined` threw. Each
// of these leaves the record and the parts as a resume expects them. A part whose checksum is not
// its digest's throws PartDamagedError before any of its bytes are copied.
JoinResult joinParts(const JoinPlan &plan, const std::function<void(int joinedParts)> &recordJoined,
                     const std::atomic<bool> &cancel, const JoinOptions &options = {});

// The room the join needs on the disk beyond what the part folder holds now: the two largest
// parts it still has to copy, since each part is removed only once its copy is in and the next
// one is copied meanwhile.
qint64 joinRoomNeeded(const JoinPlan &plan);
