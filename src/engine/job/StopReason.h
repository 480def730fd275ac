#pragma once

#include "engine/job/DownloadView.h"

#include <optional>

// Why a job stopped. Each reason says by itself whether a resume can mend it.
enum class StopReason {
    User,              // "Download beenden"
    PathsDead,         // no byte over either path for the give-up time while parts waited
    AnswersUnreadable, // the same, while the server's answers came but could not be read
    BodiesBroken,      // one part's body broke off too often
    ResourceRefused,   // the part was refused on both slots (404, 410, 416, 401, 403)
    FileError,         // a part file or a record of the job could not be made or written
    JoinFailed,        // the join could not finish; every part it still needs is on disk
    PartsLost,         // the part folder or finished parts are gone
    ResourceChanged,   // the file on the server is not the one the finished parts belong to
    RangesRefused,     // the server caps or refuses the ranges this plan needs
    AnswersDiffer,     // one part's answers kept not fitting the resource, and no look judged it
    NoPlan,            // the start ended before a plan was made
};

// How a completed stop leaves the window and the files.
struct StopEnd {
    WindowState window;
    // The project file is written for a resume; otherwise the job's files are removed.
    bool resumable;
};

// How a stop for `reason` ends (none: the user's); a stop without a plan has nothing to keep.
StopEnd stopEndOf(std::optional<StopReason> reason);
