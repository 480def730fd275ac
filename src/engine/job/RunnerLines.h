#pragma once

#include "engine/job/DownloadView.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

// What the part runner writes on the window's lines: each slot's line (its progress, why its
// path rests, or "Keine Aktion") and the overall count of parts. Keeps only which slot lines
// show a resting path. UI thread only; slots are counted from 1.
class RunnerLines {
public:
    explicit RunnerLines(DownloadView &view) : m_view(view) {}

    // The slot does nothing now.
    void idle(int slot);
    // The slot starts work: a line that showed its path resting goes back to "Keine Aktion".
    void leaveRest(int slot);
    // A free slot's line: why its path rests (`rest`), or "Keine Aktion" when it rested before.
    // `failedNow`: the slot's part failed just now, so its line shows the rest whatever it showed.
    void showFree(int slot, const std::optional<PartQueue::Rest> &rest, bool failedNow = false);
    // A worker's progress text; `shown` runs once the line can take the next one. A line that
    // cannot take the text loses that one report and can take the next at once.
    void progress(int slot, const QString &text, const std::function<void()> &shown);
    // Both lines "Keine Aktion".
    void clear();

    // "n von m Teile fertiggestellt", or which slot brings the whole file (`carrier`, from 1;
    // 0 while parts come).
    void overall(int finishedParts, int partCount, int carrier);

private:
    DownloadView &m_view;
    std::array<bool, PartQueue::SlotCount> m_showsRest{};
};
