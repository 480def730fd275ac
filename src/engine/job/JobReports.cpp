// What the engine tells the desktop of the job it runs.

#include "engine/job/DownloadEngine.h"

#include "engine/parts/PartPlan.h"

#include <algorithm>

JobActivity DownloadEngine::activity(bool joining) const {
    JobActivity now;
    now.outputFile = m_job.entries.outputFile;
    now.bytesReceived = m_runner.bytesReceived();
    now.joining = joining;
    now.size = m_job.size;
    if (now.size >= 0)
        now.bytesComplete =
            std::min(now.size, qint64(finishedParts()) * qint64(m_job.PartSizeMB) * BytesPerMB);
    return now;
}
