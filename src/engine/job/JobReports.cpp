// What the engine tells the desktop of the job it runs.

#include "engine/job/DownloadEngine.h"

#include "engine/parts/PartPlan.h"

#include <algorithm>

JobActivity DownloadEngine::activity(bool joining) const {
    JobActivity now;
    now.outputFile = m_job.entries.outputFile;
    for (const auto &slot : m_slots)
        now.bytesReceived += slot->bytesReceived.load();
    now.joining = joining;
    now.size = m_job.size;
    if (now.size >= 0)
        now.bytesComplete =
            std::min(now.size, qint64(m_job.FinishedParts) * qint64(m_job.PartSizeMB) * BytesPerMB);
    return now;
}
