#pragma once

#include "engine/job/DownloadSlot.h"
#include "engine/job/DownloadView.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <optional>

// What the part runner writes on the window's lines: each slot's line (its progress, why its
// path rests, or "Keine Aktion") and the overall count of parts. Keeps nothing but the slots'
// `showsRest` marks. UI thread only.
class RunnerLines {
public:
    explicit RunnerLines(DownloadView &view) : m_view(view) {}

    // The slot does nothing now.
    void idle(const DownloadSlot &slot);
    // The slot starts work: a line that showed its path resting goes back to "Keine Aktion".
    void leaveRest(DownloadSlot &slot);
    // A free slot's line: why its path rests (`rest`), or "Keine Aktion" when it rested before.
    void showFree(DownloadSlot &slot, const std::optional<PartQueue::Rest> &rest);
    // A worker's progress text; a line that cannot take it loses that one report.
    void progress(int slot, const QString &text);

    // "n von m Teile fertiggestellt", or which slot brings the whole file (`carrier`, from 1;
    // 0 while parts come).
    void overall(int finishedParts, int partCount, int carrier);

private:
    DownloadView &m_view;
};
