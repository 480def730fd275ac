#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Which part goes to which slot, what waits for another attempt, and how healthy each slot's
// path is. A plain class on the UI thread: no timers, no threads; the clock is passed in, so
// every decision can be replayed in a test. Parts and slots are counted from 0 here.
class PartQueue {
public:
    // Two slots: "the other slot" is 1 - slot.
    static constexpr int SlotCount = 2;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    // How a request failed, as far as scheduling cares.
    enum class FailureKind {
        // The way to the server failed, not the resource: the slot rests, the part does not
        // count it.
        Path,
        // The body broke off, came short or stalled: the part counts it and tries the other
        // slot first, and the slot's path rests as well, so that no server is asked again at
        // once.
        Broken,
        // The answer did not fit the resource the job recorded (evidence, not proof): the slot
        // rests as for a failing path, and the part counts it, so that a server that never
        // answers this part fittingly is given up.
        Differs,
        // The answer refuses the resource (404, 410, 416, 401, 403), which a proxy may say too:
        // the part tries the other slot, and gives up when both refused it.
        Refused,
    };
    struct Failure {
        FailureKind kind = FailureKind::Broken;
        // A 503 or 429 asked for this pause.
        std::optional<int> retryAfterSeconds;
        // Shown while the slot rests.
        QString reason;
    };
    // What a failure means for the job.
    enum class Verdict { TryAgain, BrokenTooOften, RefusedEverywhere, DiffersTooOften };

    struct Assignment {
        int slot = 0;
        int part = 0;
    };

    struct Rest {
        QString reason;
        int secondsLeft = 0;
    };

    explicit PartQueue(Clock clock);

    // A new plan, or a resumed one whose parts before `firstPart` are complete but those in
    // `again` (found missing or short on disk), which go out first.
    void reset(int partCount, int firstPart = 0, const std::vector<int> &again = {});
    // The plan learnt that the resource is larger: parts up to `partCount` are new.
    void grow(int partCount);

    int partCount() const { return m_partCount; }
    // Parts never handed out yet.
    int nextNewPart() const { return m_nextNew; }
    // Something waits to be handed out: a new part or one to try again.
    bool partsLeft() const { return m_nextNew < m_partCount || !m_retry.empty(); }
    bool inFlight(int slot) const { return m_inFlight[slot].has_value(); }

    // The tick's question: which part goes to which of the free slots now, at most one.
    std::optional<Assignment> next(const std::array<bool, SlotCount> &slotFree) const;
    void handOut(const Assignment &assignment);

    void succeeded(int slot);
    // The part in transfer on `slot` was dropped for a reason of neither the part nor the path
    // (a stop, the whole file over the other slot): it waits again, first in line, and nothing
    // is counted against it.
    void giveBack(int slot);
    // The part goes back to wait for another attempt, unless the verdict gives up the job.
    Verdict failed(int slot, const Failure &failure);
    // A complete part is not what it was: it waits to be fetched again, first in line. Its
    // bytes on disk were damaged (nothing counts against it), or the answer that brought it over
    // `oddOn` turned out odd (an end that did not hold): that counts as a differing answer there,
    // and that path rests.
    Verdict redo(int part, std::optional<int> oddOn = std::nullopt, const QString &reason = {});
    // The resource ends before part `partCount` (from 0): the parts from there on are dropped,
    // waiting or in flight; an answer for one in flight no longer counts. At least one part
    // stays.
    void shrink(int partCount);
    // The plan turned out to be one part: the server sends the whole resource at once. Whatever
    // else was in flight or waiting is dropped.
    void collapseToOne();

    // Failed attempts of a part that is not complete yet, not counting failures of the path.
    int failures(int part) const;

    // The stop's question: the first part that is not complete (== partCount when all are).
    int firstIncomplete() const;
    // Parts complete on disk: handed out, and neither in transfer nor waiting again.
    int finishedCount() const;
    // The highest part complete on disk, -1 when none is.
    int lastComplete() const;
    // The parts complete on disk, in the plan's order.
    std::vector<int> completeParts() const;
    // Moves on whenever a part becomes complete or stops being so: the record follows it.
    int changes() const { return m_changes; }

    // While the slot's path rests: why, and for how many more seconds (rounded up).
    std::optional<Rest> rest(int slot) const;

    static constexpr int MaxBrokenBodies = 5;
    static constexpr int MaxDifferingAnswers = 5;
    static constexpr int MaxRestSeconds = 30;
    static constexpr int MaxRetryAfterSeconds = 120;

private:
    struct PathHealth {
        int consecutiveFailures = 0;
        std::int64_t restUntilMs = 0;
        QString reason;
    };
    struct Attempts {
        std::array<int, SlotCount> brokenOn{};
        std::array<bool, SlotCount> refusedOn{};
        int differing = 0;
        int on(int slot) const { return brokenOn[slot] + (refusedOn[slot] ? 1 : 0); }
    };

    bool resting(int slot) const;
    // Whether `part` waits to be fetched again or is in transfer on a slot.
    bool pending(int part) const;
    void rest(int slot, const Failure &failure);

    Clock m_clock;
    int m_partCount = 0;
    int m_nextNew = 0;
    std::deque<int> m_retry;
    // Failed attempts of the parts that failed at least once and are not complete.
    std::map<int, Attempts> m_attempts;
    std::array<std::optional<int>, SlotCount> m_inFlight;
    std::array<PathHealth, SlotCount> m_health;
    int m_changes = 0;
};
