#pragma once

#include "engine/job/DownloadView.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// Why a job stopped. Each reason says by itself whether a resume can mend it.
enum class StopReason {
    User,            // "Download beenden"
    PathsDead,       // no byte over either path for the give-up time while parts waited
    BodiesBroken,    // one part's body broke off too often
    ResourceRefused, // the part was refused on both slots (404, 410, 416, 401, 403)
    FileError,       // a part file or a record of the job could not be made or written
    JoinFailed,      // the join could not finish; every part it still needs is on disk
    PartsLost,       // the part folder or finished parts are gone
    ResourceChanged, // the file on the server is not the one the finished parts belong to
    RangesRefused,   // the server caps or refuses the ranges this plan needs
    AnswersDiffer,   // one part's answers kept not fitting the resource, and no look judged it
    NoPlan,          // the start ended before a plan was made
};

// Which phase the one download job is in, and what each event leads to. A plain class on the
// UI thread, no timers, no threads, no widgets: the engine's handlers tell it what happened and
// ask it what to do, and the clock is passed in so that every decision can be replayed. Which
// timers run and whether the job holds its folder's lock follow from the phase alone.
class JobPhase {
public:
    enum class Phase {
        Idle,           // no job; "Download starten" leads on
        Probing,        // the size probe runs (the UI thread waits in it)
        Failed,         // the start ended before a plan; only "Download beenden" leads on, to Idle
        Running,        // the plan exists; the tick hands out parts
        LastParts,      // every part is handed out; the join waits for the last ones
        Stopping,       // no part is handed out; the stop completes when both slots are free
        StopUnrecorded, // the stop's project file could not be written; "Download beenden" again
        Joining,        // every part is in; the join runs
        Stopped,        // a resumable project file is written; "Projekt laden" leads on
        Closed,         // the window closed; nothing starts any more
    };
    // What the scheduler tick does in a phase.
    enum class Scheduler {
        Off,
        HandOut, // hands parts to free slots
        Watch,   // hands out nothing, but watches the paths and keeps the record
    };
    struct Timers {
        Scheduler scheduler = Scheduler::Off;
        bool ready = false;  // waits for the last parts, then joins
        bool cancel = false; // waits for both slots, then completes the stop
        bool operator==(const Timers &) const = default;
    };
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    // How a completed stop leaves the window and the files.
    struct StopEnd {
        WindowState window;
        // The project file is written for a resume; otherwise the job's files are removed.
        bool resumable;
    };

    static constexpr std::int64_t DefaultGiveUpMs = 3 * 60 * 1000;
    static constexpr std::int64_t RecordIntervalMs = 2000;

    explicit JobPhase(Clock clock, std::int64_t giveUpMs = DefaultGiveUpMs);

    Phase phase() const { return m_phase; }
    // The job has a part plan (probed or read from a project file), so a stop has parts to keep.
    bool hasPlan() const { return m_hasPlan; }
    // A start or resume may begin.
    bool mayStart() const;
    // The scheduler may hand out parts.
    bool mayHandOut() const { return m_phase == Phase::Running; }
    // The job holds its part folder's lock: from the start (before the probe) until it is
    // stopped or joined. A start that failed before its plan holds none.
    bool holdsLock() const;
    Timers timers() const;
    // The first reason the job stopped for; none for a user's stop.
    std::optional<StopReason> reason() const { return m_reason; }
    const QString &reasonText() const { return m_reasonText; }

    // Events, named after what happened.
    void startClicked();
    void planMade();
    void startFailed();
    void resumeLoaded();
    // The tick found no part left to hand out.
    void allHandedOut();
    // A part failed, or the plan grew, after everything was handed out.
    void partsAgain();
    // Returns false when there is nothing to stop (the stop is already under way).
    bool stopClicked();
    // The job cannot go on; the first reason counts. Returns false when a stop was under way.
    bool gaveUp(StopReason reason, const QString &text);
    void joinStarted();
    void joinDone();
    void joinFailed(StopReason reason, const QString &text);
    // Both slots are free while stopping: how the stop ends.
    StopEnd slotsFree();
    // The stop's project file could not be written: "Download beenden" tries again.
    void stopRecordFailed();
    void windowClosing();

    // Bytes arrived over a path: the give-up clock starts again.
    void bytesArrived();
    // No byte has arrived for the give-up time while parts were waiting or in transfer.
    bool pathsDeadForGood() const;

    // Whether line 5 of the project file should be rewritten now that the first incomplete part
    // is `firstIncomplete`: it moved past the recorded one and the last record is old enough.
    bool recordDue(int firstIncomplete) const;
    void recorded(int firstIncomplete);
    // The record must catch up whatever its age (a stop, a close).
    bool recordBehind(int firstIncomplete) const { return firstIncomplete > m_recordedFirst; }

    static StopEnd endOf(std::optional<StopReason> reason);

private:
    void enterRun();

    Clock m_clock;
    const std::int64_t m_giveUpMs;
    Phase m_phase = Phase::Idle;
    bool m_hasPlan = false;
    std::optional<StopReason> m_reason;
    QString m_reasonText;
    std::int64_t m_lastBytesMs = 0;
    int m_recordedFirst = 0;
    std::int64_t m_recordedMs = 0;
};
