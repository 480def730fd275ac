#pragma once

#include "engine/job/DownloadView.h"
#include "engine/job/StopReason.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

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

    // What can happen to the job. Every move is one row of one table of transitions (from, event,
    // to); an event or a target its phase has no row for changes nothing and is reported, so that
    // no caller's mistake passes silently. The job's queue of steps drops a step whose phase has
    // moved on before it runs; takes() is asked where an event may come too late by right (a part
    // that fails while the job stops, say).
    enum class Event {
        StartClicked,
        Probed,   // the probe gave a plan, whose first record is on its way
        PlanMade, // the plan's first record is on disk: the plan runs
        StartFailed,
        ResumeLoaded,
        AllHandedOut, // the tick found no part left to hand out
        PartsAgain,   // a part failed, or the plan grew, after everything was handed out
        StopClicked,
        GaveUp, // the job cannot go on; the reason counts only when the event is taken
        // The file on the server is not the one the parts belong to: also while the job stops,
        // where it overrides the stop's reason, since no resume can mend it.
        FileChanged,
        JoinStarted,
        JoinDone,
        JoinFailed,
        SlotsFree,        // both slots are free while stopping: the stop completes
        StopRecordFailed, // the stop's project file could not be written
        WindowClosing,
    };
    // Called with an event a phase did not take (by default: a debug assertion and a warning).
    using Refusal = std::function<void(Phase phase, Event event)>;

    using StopEnd = ::StopEnd;

    static constexpr std::int64_t DefaultGiveUpMs = 3 * 60 * 1000;
    static constexpr std::int64_t RecordIntervalMs = 2000;

    explicit JobPhase(Clock clock, std::int64_t giveUpMs = DefaultGiveUpMs, Refusal refused = {});

    Phase phase() const { return m_phase; }
    // The job has a part plan (probed or read from a project file), so a stop has parts to keep.
    bool hasPlan() const { return m_hasPlan; }
    // A start or resume may begin.
    bool mayStart() const { return m_phase == Phase::Idle || m_phase == Phase::Stopped; }
    // The scheduler may hand out parts.
    bool mayHandOut() const { return m_phase == Phase::Running; }
    // The job holds its part folder's lock: from the start (before the probe) until it is
    // stopped or joined. A start that failed before its plan holds none.
    bool holdsLock() const;
    Timers timers() const;
    // The first reason the job stopped for; none for a user's stop.
    std::optional<StopReason> reason() const { return m_reason; }
    const QString &reasonText() const { return m_reasonText; }

    // One allowed move.
    struct Transition {
        Phase from;
        Event event;
        Phase to;
    };
    // Every allowed move; a move that is not a row here is refused.
    static const QList<Transition> &transitions();
    static bool allows(Phase from, Event event, Phase to);
    // The events `phase` takes, from the table.
    static QList<Event> allowedIn(Phase phase);
    bool takes(Event event) const { return allowedIn(m_phase).contains(event); }
    // The event a give-up for `reason` is: a changed file is one of its own.
    static Event giveUpEvent(StopReason reason) {
        return reason == StopReason::ResourceChanged ? Event::FileChanged : Event::GaveUp;
    }

    // The events, named after what happened; each returns whether it was taken.
    bool startClicked();
    bool probed();
    bool planMade();
    bool startFailed();
    bool resumeLoaded();
    bool allHandedOut() { return move(Event::AllHandedOut, Phase::LastParts); }
    bool partsAgain() { return move(Event::PartsAgain, Phase::Running); }
    bool stopClicked() { return move(Event::StopClicked, Phase::Stopping); }
    // The first reason counts, except a changed file found while stopping: no resume can mend
    // it, so the stop ends as a changed file.
    bool gaveUp(StopReason reason, const QString &text);
    bool joinStarted() { return move(Event::JoinStarted, Phase::Joining); }
    bool joinDone();
    bool joinFailed(StopReason reason, const QString &text);
    // How a stop that completes now ends, from its reason; changes nothing.
    StopEnd stopEnd() const;
    // Both slots are free while stopping, and a resumable stop is recorded: the stop completes.
    bool slotsFree();
    // The stop's project file could not be written: "Download beenden" tries again.
    bool stopRecordFailed() { return move(Event::StopRecordFailed, Phase::StopUnrecorded); }
    bool windowClosing() { return move(Event::WindowClosing, Phase::Closed); }

    // Bytes arrived over a path: the give-up clock starts again.
    void bytesArrived() { m_lastBytesMs = m_clock(); }
    // No byte has arrived for the give-up time while parts were waiting or in transfer.
    bool pathsDeadForGood() const;

    // Whether the records should be rewritten now that the set of complete parts stands at
    // `mark` (PartQueue::changes): it moved since the last record, which is old enough.
    bool recordDue(int mark) const;
    void recorded(int mark);
    // The record must catch up whatever its age (a stop, a close).
    bool recordBehind(int mark) const { return mark != m_recordedMark; }

    static StopEnd endOf(std::optional<StopReason> reason) { return stopEndOf(reason); }

private:
    // Enters `to` by `event` when the table has that row; reports the move otherwise.
    bool move(Event event, Phase to);
    void refuse(Event event);
    void enterRun();

    Clock m_clock;
    Refusal m_refused;
    const std::int64_t m_giveUpMs;
    Phase m_phase = Phase::Idle;
    bool m_hasPlan = false;
    std::optional<StopReason> m_reason;
    QString m_reasonText;
    std::int64_t m_lastBytesMs = 0;
    int m_recordedMark = 0;
    std::int64_t m_recordedMs = 0;
};
