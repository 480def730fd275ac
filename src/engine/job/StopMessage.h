#pragma once

#include "engine/job/JobPhase.h"

#include <QString>
#include <optional>

// What the overall status line says when a job stops: in the part of the line that the window
// shows, what happened and what to do; everything else (the part number, validators, the
// server's status line) in the details, which the line offers as its tooltip and accessible
// description.
struct StopMessage {
    // "Downloads abgebrochen", or "Downloads abgebrochen: <cause>. <next step>"
    QString line;
    // The stop's own text, whole; empty when the line says it all.
    QString details;
    // The cause alone, without prefix and next step; empty for the user's own stop.
    QString cause;
};

// `reason` is empty for the user's own "Download beenden". `detail` is the text the job stopped
// with. `end` says whether a project file is left for "Projekt laden"; `hadPlan` whether there
// was a job to keep at all. `wholeResource`: the server sends no ranges, so a resume fetches
// the file from the start.
StopMessage stopMessage(std::optional<StopReason> reason, const QString &detail,
                        JobPhase::StopEnd end, bool hadPlan, bool wholeResource);
