#pragma once

#include <QString>

// What the overall line says once a stop has completed.
struct StopStatus {
    // Why the job stopped; empty for the user's own stop.
    QString reasonText;
    // The project file was written: "Projekt laden" goes on.
    bool resumable = true;
    // The job had a plan, so a stop that cannot resume had something to give up.
    bool hadPlan = false;
    // A server without ranges sends the file only whole, and it is not complete: a resume
    // fetches it from its first byte.
    bool wholeFileFromStart = false;
};

QString stopStatusText(const StopStatus &status);
