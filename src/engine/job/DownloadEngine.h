#pragma once

#include "common/Settings.h"
#include "engine/job/DownloadJob.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/DownloadView.h"
#include "engine/progress/SlotProgress.h"
#include "engine/job/THTTPDownloader.h"
#include "engine/http/HttpClient.h"
#include "engine/progress/NumberMask.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <exception>
#include <functional>
#include <memory>

// Runs the one download of the program: start and size probe, the scheduler handing parts to
// the two slots, the join, stop and resume. Everything but the workers runs on the UI thread.
// The button handlers throw AppError; the caller runs them guarded. The timer ticks guard
// themselves and show errors through the view.
class DownloadEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        HttpClient::TimeLimits limits;
        NumberSeparators separators = systemSeparators();
        // Off only to measure what building the progress texts costs.
        bool progressText = true;
    };

    DownloadEngine(DownloadView &view, Settings &settings, QObject *parent = nullptr);
    DownloadEngine(DownloadView &view, Settings &settings, Options options,
                   QObject *parent = nullptr);
    // Abandons running transfers and waits for their workers: closing never hangs.
    ~DownloadEngine() override;

    void btnStartClick();
    void btnDownStopClick();
    void btnProjectLoadClick();

    const DownloadJob &job() const { return m_job; }
    bool isBusy(int slot) const { return m_slots[slot - 1]->busy.load(); }

    // Called by a worker on its own thread: runs PartFinished on the UI thread and waits for it.
    void finishPart(DownloadSlot &slot, const PartOutcome &outcome);

private:
    // Start and plan.
    void CheckHTTPWorkBegin(qint64 size);
    void prepareSlotClients(const JobEntries &entries);
    void WriteProjectFile(int partsHandedOut);

    // Scheduler and workers.
    void ThreadTimerTimer();
    void startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment);
    void PartFinished(DownloadSlot &slot, const PartOutcome &outcome);
    // An answer told the resource's size: a plan made without one grows to cover it.
    void learnSize(qint64 size);
    // A free slot's line: why its path rests, or "Keine Aktion".
    void showIdleSlot(DownloadSlot &slot);
    void showOverallCount();

    // Shows a slot's progress text, then lets the next report through.
    void showProgressText(int slot, const QString &text);

    // Join.
    void ReadyTimerTimer();
    void stopAfterFailedJoin(const QString &reason);

    // Stop.
    void requestStop(const QString &reason);
    void CancelTimerTimer();
    void completeStop();

    void resetJobRun();
    // Both slot lines back to "Keine Aktion" when the job ends.
    void clearSlotLines();
    void guarded(const std::function<void()> &handler);

    DownloadView &m_view;
    Settings &m_settings;
    const Options m_options;
    DownloadJob m_job;
    HttpClient CheckHTTP;
    SlotProgress m_progress;
    std::array<std::unique_ptr<DownloadSlot>, 2> m_slots;
    QTimer ThreadTimer;
    QTimer ReadyTimer;
    QTimer CancelTimer;
    std::exception_ptr m_planError;
    std::atomic<bool> m_closing{false};
};
