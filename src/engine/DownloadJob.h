#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <map>

// The state of the one download the program runs at a time. Everything here is read and
// written on the UI thread, except ProgressGate, which the slots' workers take as well.
struct DownloadJob {
    // Taken from the entries when the download starts or resumes; workers read it while the
    // entries are disabled.
    QString url;
    // The job's own part size: the setting may change while the job runs, its ranges may not.
    int PartSizeMB = 0;
    int PartCount = 0;
    QStringList PartList;
    // Index of the next new part to hand out; equals the number of parts handed out.
    int NextPart = 0;
    int FinishedParts = 0;
    bool StopRequested = false;
    // The job has a part plan, probed or read from a project file; without one a stop has
    // nothing to keep.
    bool planMade = false;
    // Why the job stopped by itself, shown after "Downloads abgebrochen".
    QString stopReason;
    // Parts whose transfer failed, waiting to go out again before any new part.
    std::deque<int> retryParts;
    // Failed attempts per part index.
    std::map<int, int> failedAttempts;
    // Admits one progress or completion update at a time.
    std::atomic<bool> ProgressGate{true};
};
