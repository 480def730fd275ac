#pragma once

#include "engine/disk/ByteSample.h"
#include "engine/disk/PartDigest.h"
#include "engine/evidence/FreshLook.h"
#include "engine/evidence/ValidatorTrust.h"
#include "engine/plan/DownloadJob.h"
#include "engine/plan/OpenEndPlan.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <map>
#include <optional>

// The evidence rules of a job in one place. An answer is evidence, not a verdict: a cluster's
// node, a proxy or a cache may answer oddly once. An answer that does not fit the recorded
// resource opens a question that a fresh look answers; an answer that says where a plan without
// a size ends is a claim that a second answer must confirm. This class decides when a look goes
// out and over which slot, what its result means, which validator values are taken for the
// resource, and when the end of a plan without a size holds; the bytes on disk are checked
// before the server is blamed. It reads the job and the queue and changes neither: who runs the
// parts (or the resume) applies what it says. A plain class on the calling thread, no network:
// FreshLook is the looks' network half; the clock is passed in. Slots and parts are counted from
// 0.
class EvidencePolicy {
public:
    // Milliseconds of a monotonic clock.
    using Clock = PartQueue::Clock;
    // Looks in a row that bring no verdict before the job gives up asking, over both paths.
    static constexpr int MaxFailedLooks = 4;
    // How long one look may take, its head and its body together: past it, who runs the look
    // gives it up, and it counts as one without a verdict.
    static constexpr std::chrono::milliseconds DefaultLookDeadline{20000};

    // What to do now for the open question.
    struct Look {
        enum class Kind {
            // Compare `sample` (of part `part`) with the server's bytes.
            Sample,
            // Ask whether the resource has the byte `endAt`, right past a claimed end.
            End,
            // No request: part `part` on disk is not what it was; it is fetched again.
            Refetch,
        };
        Kind kind = Kind::Sample;
        int slot = 0;
        int part = -1;
        ByteSample sample;
        qint64 endAt = -1;
    };
    // A complete part to fetch again; `oddOn`: the slot whose answer for it turned out odd (it
    // counts like a differing answer there), -1 when the disk was at fault.
    struct Refetch {
        int part = -1;
        int oddOn = -1;
    };
    // What a finished look asks of the one who runs it.
    struct Step {
        enum class Kind {
            // Nothing for now: the question is closed, or another look follows.
            None,
            // The look's path gave no verdict: it rests for `text`, and the look goes again.
            PathFailed,
            // The resource is the recorded one, and `text` goes to the overall line.
            Note,
            // The resource changed: the job stops for `text`.
            Changed,
            // No look could decide: the job stops for `text`, to be resumed later.
            Undecided,
        };
        Kind kind = Kind::None;
        QString text;
        std::optional<Refetch> refetch;
        // The plan without a size follows this.
        std::optional<OpenEndPlan::Decision> plan;
    };
    // What an answer for a part of a plan without a size tells.
    enum class EndEvent {
        // The part's whole range came back.
        FullRange,
        // Fewer bytes came back, up to `lastByte`.
        ShortRange,
        // A 416: the resource ends before the part's first byte (at `namedSize`, if it named one).
        PastEnd,
    };
    struct EndVerdict {
        // The answer cannot be true with what is known (the parts on disk, a confirmed end): it
        // fails on its path like any differing answer, and the resource is in question.
        std::optional<IdentityMismatch> differs;
        std::optional<Refetch> refetch;
        std::optional<OpenEndPlan::Decision> plan;
    };

    EvidencePolicy(const DownloadJob &job, const PartQueue &parts, Clock clock,
                   std::chrono::milliseconds lookDeadline = DefaultLookDeadline);

    // A new or resumed plan.
    void reset();

    // A part's request goes out over `slot`: its answer counts against the validator values
    // seen before now.
    void requestSent(int slot);
    // An answer over `slot` did not fit the resource: a look is due, over the other slot first.
    // Its validators count like any answer's: a new value that stayed is a changed file.
    Step answerDiffered(int slot, const IdentityMismatch &mismatch);
    // An answer over `slot` fitted the resource, with the validators of `seen`: a known value
    // back may be a flip, and may end the trust in a validator.
    Step answerFitted(int slot, const ResourceIdentity &seen);
    // Part `part` is complete on disk, as `digest` says.
    void partComplete(int part, const PartDigest &digest);
    // A resumed plan's complete parts and what each held, and the validator values taken for
    // the resource, as its record keeps them.
    void resumeWith(std::map<int, PartDigest> digests, const AcceptedValidators &accepted = {}) {
        m_digests = std::move(digests);
        m_trust.resumeWith(accepted);
    }
    // Complete part `part` is not what it was on disk: what it held counts no more.
    void partLost(int part) { m_digests.erase(part); }
    // What each complete part held when it was complete, as far as known.
    const std::map<int, PartDigest> &digests() const { return m_digests; }
    // An answer for part `part` of a plan whose size nobody tells, over `slot`.
    EndVerdict endAnswer(int slot, int part, EndEvent event, qint64 lastByte = -1,
                         qint64 namedSize = -1);
    // An answer named the size the job did not know: a size below the parts on disk is no end
    // but a change; one that fits settles an end that waited for its verdict.
    EndVerdict sizeNamed(qint64 size);
    // A resume asks before it trusts the server: a look at the parts on disk is due.
    void askBeforeResume();

    // The look to start when one is due and a slot may take it: the other slot's path when it is
    // free, the slot whose answer gave rise to it once its rest is over. `slotFree` says which
    // slots carry no worker.
    std::optional<Look> next(const std::array<bool, PartQueue::SlotCount> &slotFree);
    Step sampleLooked(int slot, const FreshLook::Result &result);
    Step endLooked(int slot, const FreshLook::EndResult &result);

    // A question waits for its verdict: the join waits with it.
    bool lookPending() const;
    // The slot of a look under way that has run past its deadline: it is to be given up.
    std::optional<int> overdueLook() const;
    AcceptedValidators accepted() const { return m_trust.accepted(); }
    // Answers to the parts in transfer are held against a plan whose end is still open: one
    // whose size nobody told, also a resumed one before its first answer.
    bool openEnded() const { return m_job.size < 0 && (!m_plan || !m_plan->ended()); }

private:
    struct Claim {
        qint64 at = -1;
        bool exact = false;
        int slot = 0;
        int part = -1;
        // The claim came from a range that ended short: its bytes are on disk.
        bool kept = false;
    };

    qint64 partBytes() const;
    QString partFile(int part) const;
    // The bytes the complete parts on disk reach.
    qint64 bytesHeld() const;
    // Whether part `part` on disk is not what it was when it was complete: its length, and
    // its checksum where the job took one.
    bool damaged(int part) const;
    std::optional<Look> sampleLook(int slot);
    bool samplesDue() const;

    // Takes the look under way off the books; whether it had run past its deadline.
    bool lookEnded();
    QString lateReason() const;
    // What an answer's validators tell the trust in them, over `slot`.
    ValidatorTrust::Sighting sighted(int slot, const ResourceIdentity &seen);
    // The step for what a sighting ended or found changed in `seen`.
    Step verdictOf(const ValidatorTrust::Sighting &sighting, const ResourceIdentity &seen);
    Step changed(const QString &detail);
    Step failed(int slot, const QString &reason);
    void closeQuestion();
    EndVerdict claim(const Claim &claim);
    std::optional<OpenEndPlan::Decision> confirmEnd();
    std::optional<Refetch> refuteEnd();

    const DownloadJob &m_job;
    const PartQueue &m_parts;
    const Clock m_clock;
    const std::chrono::milliseconds m_lookDeadline;
    ValidatorTrust m_trust;

    // The question about the resource: open until a look answers it.
    bool m_open = false;
    // It was opened by the schedule of samples, not by an answer.
    bool m_scheduled = false;
    // 0: the first sample; 1: a second one elsewhere, after a look that found a validator alone
    // differing. Looks that wait for a new value's verdict take the two in turn.
    int m_sample = 0;
    // When the request of each slot's part or look went out, in the trust's order.
    std::array<ValidatorTrust::Stamp, PartQueue::SlotCount> m_asked{};
    // The job was told it cannot go on (the file changed, or no look could decide): it is told
    // once, and asks no more.
    bool m_ended = false;
    // The slot whose answer or look spoke last: the next look goes over the other one first.
    int m_lastSlot = 1;
    // The look under way, and when it began.
    std::optional<Look> m_running;
    std::int64_t m_runningSince = 0;
    // Why the looks since the last verdict gave none.
    QStringList m_failures;
    // Parts complete since the last sample on the schedule went out.
    int m_unsampled = 0;
    std::map<int, PartDigest> m_digests;

    // A plan whose size nobody tells; made at its first answer.
    std::optional<OpenEndPlan> m_plan;
    // An end that waits for a second answer.
    std::optional<Claim> m_claim;
};
