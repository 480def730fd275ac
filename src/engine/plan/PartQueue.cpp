/*
 * Tracks parts from waiting to complete over two slots. next() only proposes an assignment;
 * handOut() records it, and succeeded(), failed() or giveBack() frees the slot again. Completeness
 * is not stored: a part below m_nextNew is complete when it is neither in m_retry nor in
 * m_inFlight. Failures count against the part in m_attempts, against the path in m_health, or
 * against both.
 */
#include "engine/plan/PartQueue.h"

#include <algorithm>
#include <numeric>

PartQueue::PartQueue(Clock clock) : m_clock(std::move(clock)) {}

void PartQueue::reset(int partCount, int firstPart, const std::vector<int> &again) {
    m_partCount = partCount;
    m_nextNew = std::clamp(firstPart, 0, std::max(partCount, 0));
    m_retry.clear();
    m_attempts.clear();
    m_inFlight = {};
    m_health = {};
    m_changes = 0;
    // In the plan's order, so that the record's first incomplete part moves on soonest.
    std::vector<int> sorted = again;
    std::sort(sorted.begin(), sorted.end());
    for (const int part : sorted) {
        // try_emplace reports a duplicate as not inserted, so a part is queued once. The empty
        // entry matters too: next() looks up every waiting part with at(), which throws when there
        // is none.
        if (part >= 0 && part < m_nextNew && m_attempts.try_emplace(part).second)
            m_retry.push_back(part);
    }
}

void PartQueue::grow(int partCount) {
    m_partCount = std::max(m_partCount, partCount);
}

bool PartQueue::resting(int slot) const {
    return m_clock() < m_health[slot].restUntilMs;
}

std::optional<PartQueue::Assignment>
PartQueue::next(const std::array<bool, SlotCount> &slotFree) const {
    std::array<bool, SlotCount> ready{};
    for (int slot = 0; slot < SlotCount; ++slot)
        ready[slot] = slotFree[slot] && !inFlight(slot) && !resting(slot);

    if (!m_retry.empty()) {
        // A failed part goes out before any new one, and to a slot it has failed on no more
        // often than on the other, so that a part that broke on one path is tried on the other
        // and a part no path can fetch is soon known as such.
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (!ready[slot])
                continue;
            for (int part : m_retry) {
                const Attempts &attempts = m_attempts.at(part);
                // After one broken body on slot 0 the counts are 1 and 0, so slot 0 passes the
                // part over and slot 1 takes it. At 1 and 1 either slot may have it.
                if (attempts.on(slot) <= attempts.on(1 - slot))
                    return Assignment{slot, part};
            }
        }
        // Only a path it failed on is ready, and the other one is busy or resting.
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (ready[slot])
                return Assignment{slot, m_retry.front()};
        }
        // New parts are not considered while a failed one waits, even when no slot is ready.
        return std::nullopt;
    }
    if (m_nextNew >= m_partCount)
        return std::nullopt;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (ready[slot])
            return Assignment{slot, m_nextNew};
    }
    return std::nullopt;
}

void PartQueue::handOut(const Assignment &assignment) {
    const auto waiting = std::find(m_retry.begin(), m_retry.end(), assignment.part);
    // A waiting part leaves the line but keeps its attempts; m_nextNew moves only for a new part.
    if (waiting != m_retry.end())
        m_retry.erase(waiting);
    else if (assignment.part == m_nextNew)
        ++m_nextNew;
    m_inFlight[assignment.slot] = assignment.part;
}

void PartQueue::succeeded(int slot) {
    // The slot is empty when shrink() or collapseToOne() has dropped its part. Then no part is
    // completed, yet the path still counts as healthy again.
    if (const auto part = std::exchange(m_inFlight[slot], std::nullopt)) {
        m_attempts.erase(*part);
        ++m_changes;
    }
    m_health[slot] = {};
}

void PartQueue::giveBack(int slot) {
    if (const auto part = std::exchange(m_inFlight[slot], std::nullopt)) {
        // Creates the entry next() relies on if the part has none; existing counts stay.
        m_attempts[*part];
        m_retry.push_front(*part);
    }
}

PartQueue::Verdict PartQueue::redo(int part, std::optional<int> oddOn, const QString &reason) {
    // A part never handed out, or one already pending, is left alone, so that m_retry holds no
    // part twice.
    if (part < 0 || part >= m_nextNew || pending(part))
        return Verdict::TryAgain;
    Attempts &attempts = m_attempts[part];
    m_retry.push_front(part);
    ++m_changes;
    if (!oddOn)
        return Verdict::TryAgain;
    rest(*oddOn, {FailureKind::Differs, std::nullopt, reason});
    return ++attempts.differing >= MaxDifferingAnswers ? Verdict::DiffersTooOften
                                                       : Verdict::TryAgain;
}

void PartQueue::rest(int slot, const Failure &failure) {
    PathHealth &health = m_health[slot];
    ++health.consecutiveFailures;
    // 1, 2, 4, 8, 16, then 30 s while the path keeps failing. A server's Retry-After may ask
    // for longer, never for less: a "0" would have it asked again at once, again and again.
    int seconds = MaxRestSeconds;
    if (health.consecutiveFailures <= 5)
        seconds = 1 << (health.consecutiveFailures - 1);
    // On a first failure a Retry-After of 0 still rests 1 s, and one of 600 is cut to 120 s.
    if (failure.retryAfterSeconds)
        seconds =
            std::max(seconds, std::clamp(*failure.retryAfterSeconds, 0, MaxRetryAfterSeconds));
    health.restUntilMs = m_clock() + std::int64_t(seconds) * 1000;
    health.reason = failure.reason;
}

PartQueue::Verdict PartQueue::failed(int slot, const Failure &failure) {
    const auto part = std::exchange(m_inFlight[slot], std::nullopt);
    // A refusal is about the part, so the path stays ready for others. Any other failure rests the
    // path even when the part was dropped meanwhile.
    if (failure.kind != FailureKind::Refused)
        rest(slot, failure);
    if (!part)
        return Verdict::TryAgain;
    // Joins at the back, behind parts that already wait, and does so whatever the verdict turns
    // out to be.
    m_retry.push_back(*part);
    Attempts &attempts = m_attempts[*part];
    switch (failure.kind) {
    case FailureKind::Path:
        break;
    case FailureKind::Broken:
        ++attempts.brokenOn[slot];
        // Bodies broken on both slots add up: 3 on one and 2 on the other reach the limit of 5.
        if (failures(*part) >= MaxBrokenBodies)
            return Verdict::BrokenTooOften;
        break;
    case FailureKind::Differs:
        if (++attempts.differing >= MaxDifferingAnswers)
            return Verdict::DiffersTooOften;
        break;
    case FailureKind::Refused:
        attempts.refusedOn[slot] = true;
        if (std::all_of(attempts.refusedOn.begin(), attempts.refusedOn.end(),
                        [](bool refused) { return refused; }))
            return Verdict::RefusedEverywhere;
        break;
    }
    return Verdict::TryAgain;
}

void PartQueue::shrink(int partCount) {
    ++m_changes;
    m_partCount = std::clamp(partCount, 1, m_partCount);
    // Must fall with the count, or dropped parts would be taken for complete ones.
    m_nextNew = std::min(m_nextNew, m_partCount);
    std::erase_if(m_retry, [this](int part) { return part >= m_partCount; });
    std::erase_if(m_attempts, [this](const auto &entry) { return entry.first >= m_partCount; });
    for (auto &part : m_inFlight) {
        if (part && *part >= m_partCount)
            part.reset();
    }
}

void PartQueue::collapseToOne() {
    ++m_changes;
    m_partCount = 1;
    // With m_nextNew at 1 and nothing waiting or in flight, part 0 counts as complete and
    // partsLeft() is false.
    m_nextNew = 1;
    m_retry.clear();
    m_attempts.clear();
    m_inFlight = {};
}

int PartQueue::failures(int part) const {
    const auto it = m_attempts.find(part);
    if (it == m_attempts.end())
        return 0;
    // Refusals and differing answers are left out of this sum.
    return std::accumulate(it->second.brokenOn.begin(), it->second.brokenOn.end(), 0);
}

int PartQueue::firstIncomplete() const {
    // Stands when nothing earlier is open. With m_nextNew at 8, part 5 waiting and part 7 in
    // flight, the result is 5, while finishedCount() gives 8 - 1 - 1 = 6.
    int first = m_nextNew;
    for (int part : m_retry)
        first = std::min(first, part);
    for (const auto &part : m_inFlight) {
        if (part)
            first = std::min(first, *part);
    }
    return first;
}

int PartQueue::finishedCount() const {
    // Every part before the next new one is complete, waits again or is in transfer.
    int finished = m_nextNew - int(m_retry.size());
    for (const auto &part : m_inFlight) {
        if (part)
            --finished;
    }
    return finished;
}

bool PartQueue::pending(int part) const {
    return std::find(m_retry.begin(), m_retry.end(), part) != m_retry.end() ||
           m_inFlight[0] == part || m_inFlight[1] == part;
}

int PartQueue::lastComplete() const {
    int part = m_nextNew - 1;
    // With m_nextNew at 8 and parts 6 and 7 pending, this steps down to 5.
    while (part >= 0 && pending(part))
        --part;
    return part;
}

std::optional<PartQueue::Rest> PartQueue::rest(int slot) const {
    const std::int64_t left = m_health[slot].restUntilMs - m_clock();
    if (left <= 0)
        return std::nullopt;
    // 1001 ms left are shown as 2 s, so a resting slot never shows 0.
    return Rest{m_health[slot].reason, int((left + 999) / 1000)};
}

std::vector<int> PartQueue::completeParts() const {
    std::vector<int> waiting(m_retry.begin(), m_retry.end());
    for (const auto &part : m_inFlight) {
        if (part)
            waiting.push_back(*part);
    }
    // Sorted, the pending parts can be passed in step with the count below instead of being
    // searched for each part: with m_nextNew at 6 and 1 and 4 pending, the result is 0, 2, 3, 5.
    std::sort(waiting.begin(), waiting.end());
    std::vector<int> complete;
    complete.reserve(std::size_t(std::max(m_nextNew, 0)));
    auto next = waiting.begin();
    for (int part = 0; part < m_nextNew; ++part) {
        while (next != waiting.end() && *next < part)
            ++next;
        if (next == waiting.end() || *next != part)
            complete.push_back(part);
    }
    return complete;
}
