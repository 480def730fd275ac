#pragma once

#include "engine/job/DownloadView.h"
#include "engine/job/JobPhase.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>

// The one order of the job: every event that reaches the job (a click, a tick, the close, a
// part's or a look's end as the part runner reports it, a record's end, the join's end, the end
// of the start's probe and of the resume's look) is a step of this queue. Steps run one at a
// time, in the order they entered, on the UI thread; a step that enters while another runs waits
// for it. Each step is stamped when its cause arises with the job's generation (moved on by every
// start, resume and close) and the phases it is meant for, and is dropped, with a debug line,
// when either has moved on by the time its turn comes: an answer to a question of an earlier job,
// or one whose phase is over, never acts on what it knew before. The error box of a step is shown
// once the queue is idle, so that no step waits in the box's event loop while others queue up.
class JobSteps {
public:
    using Phase = JobPhase::Phase;

    // The phases a step is meant for.
    class Phases {
    public:
        Phases(std::initializer_list<Phase> phases) {
            for (const Phase phase : phases)
                m_bits |= bit(phase);
        }
        // Every phase but `phases`.
        static Phases allBut(std::initializer_list<Phase> phases) {
            Phases all({});
            all.m_bits = ~Phases(phases).m_bits;
            return all;
        }
        bool contains(Phase phase) const { return (m_bits & bit(phase)) != 0; }

    private:
        static std::uint32_t bit(Phase phase) { return std::uint32_t(1) << int(phase); }
        std::uint32_t m_bits = 0;
    };

    struct Stamp {
        // What the step is, for the debug line of a drop.
        const char *what = "";
        std::uint64_t generation = 0;
        Phases expects{};
    };
    using Step = std::function<void()>;

    JobSteps(const JobPhase &phase, DownloadView &view) : m_phase(phase), m_view(view) {}
    JobSteps(const JobSteps &) = delete;
    JobSteps &operator=(const JobSteps &) = delete;

    // A start, a resume or a close: every step stamped before it is stale.
    void nextGeneration() { ++m_generation; }
    std::uint64_t generation() const { return m_generation; }
    // The stamp of a step whose cause arises now.
    Stamp stamp(const char *what, Phases expects) const { return {what, m_generation, expects}; }

    // Enters a step: it runs now when no other runs, else after those before it.
    void enter(const Stamp &stamp, Step step);
    // A click of the window: runs now when no other step runs, and its error goes to the caller,
    // which shows it; while another step runs it waits its turn like any other. Returns whether
    // it ran now.
    bool click(const Stamp &stamp, const Step &step);
    // The close of the window runs at once, whatever else is queued: what is queued is stale
    // after it.
    void close(const Stamp &stamp, const Step &step);

    // A step runs or an error box of the queue is up: a tick skips its turn rather than pile up.
    bool busy() const { return m_running || m_boxUp; }
    // An error box for the step under way, shown once the queue is idle.
    void showError(const QString &text) { m_errors << text; }

private:
    struct Entry {
        Stamp stamp;
        Step step;
    };
    bool stale(const Stamp &stamp) const;
    void drain();
    void showErrors();

    const JobPhase &m_phase;
    DownloadView &m_view;
    std::uint64_t m_generation = 0;
    std::deque<Entry> m_queue;
    bool m_running = false;
    bool m_boxUp = false;
    QStringList m_errors;
};
