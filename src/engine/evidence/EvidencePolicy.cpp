#include "engine/evidence/EvidencePolicy.h"

#include "engine/disk/PartFolderCheck.h"
#include "engine/plan/PartPlan.h"

#include <QFileInfo>
#include <algorithm>

EvidencePolicy::EvidencePolicy(const DownloadJob &job, const PartQueue &parts, Clock clock,
                               std::chrono::milliseconds lookDeadline)
    : m_job(job), m_parts(parts), m_clock(std::move(clock)), m_lookDeadline(lookDeadline) {}

void EvidencePolicy::reset() {
    m_trust = ValidatorTrust();
    m_asked = {};
    m_ended = false;
    closeQuestion();
    m_lastSlot = 1;
    m_running.reset();
    m_unsampled = 0;
    m_digests.clear();
    m_plan.reset();
    m_claim.reset();
}

void EvidencePolicy::closeQuestion() {
    m_open = false;
    m_scheduled = false;
    m_sample = 0;
    m_failures.clear();
}

qint64 EvidencePolicy::partBytes() const {
    return qint64(m_job.PartSizeMB) * BytesPerMB;
}

QString EvidencePolicy::partFile(int part) const {
    return partFileOf(partFolderOf(m_job.entries.outputFile), QString::number(part + 1));
}

qint64 EvidencePolicy::bytesHeld() const {
    const int last = m_parts.lastComplete();
    if (last < 0)
        return 0;
    return qint64(last) * partBytes() + std::max<qint64>(QFileInfo(partFile(last)).size(), 0);
}

bool EvidencePolicy::damaged(int part) const {
    const QFileInfo info(partFile(part));
    if (!info.isFile() || info.isSymLink())
        return true;
    // Every part has the length the plan gives it, by the rule the resume and the join hold the
    // folder to; a plan without a size is sure of no end, so only its parts before the last
    // complete one must be whole. An empty part holds nothing of any resource.
    const qint64 size = m_job.size >= 0 ? m_job.size : m_job.identity.size;
    const int count = size >= 0 ? m_parts.partCount() : m_parts.lastComplete() + 1;
    PartLengths lengths = PartLengths::of(count, partBytes(), size, 0);
    lengths.lastMayBeLonger = m_parts.partCount() == 1;
    if (info.size() <= 0 || !lengths.fits(info.size(), part))
        return true;
    // Its checksum, taken as its bytes were written and kept by the record across a resume.
    const auto kept = m_digests.find(part);
    return kept != m_digests.end() && !kept->second.matches(partFile(part));
}

void EvidencePolicy::requestSent(int slot) {
    m_asked[slot] = m_trust.asked();
}

EvidencePolicy::Step EvidencePolicy::answerDiffered(int slot, const IdentityMismatch &mismatch) {
    m_open = true;
    m_lastSlot = slot;
    const ResourceIdentity seen{-1, mismatch.etag, mismatch.lastModified};
    return verdictOf(sighted(slot, seen), seen);
}

EvidencePolicy::Step EvidencePolicy::answerFitted(int slot, const ResourceIdentity &seen) {
    return verdictOf(sighted(slot, seen), seen);
}

ValidatorTrust::Sighting EvidencePolicy::sighted(int slot, const ResourceIdentity &seen) {
    return m_trust.saw(m_job.identity, seen, m_asked[slot]);
}

EvidencePolicy::Step EvidencePolicy::verdictOf(const ValidatorTrust::Sighting &sighting,
                                               const ResourceIdentity &seen) {
    if (sighting.changed) {
        // The detail names the validator whose new value stayed, not one that merely flips.
        ResourceIdentity stayed;
        if (sighting.changed.testFlag(Discrepancy::ETag))
            stayed.etag = seen.etag;
        else
            stayed.lastModified = seen.lastModified;
        const auto mismatch = m_job.identity.mismatchIn(stayed);
        return changed(QStringLiteral("%1 in %2 Antworten nacheinander")
                           .arg(mismatch ? mismatch->detail : QString())
                           .arg(ValidatorTrust::SightingsOfAChange));
    }
    if (!sighting.ended)
        return {};
    return {Step::Kind::Note, m_trust.distrustText(sighting.ended, m_job.identity), {}, {}};
}

EvidencePolicy::Step EvidencePolicy::changed(const QString &detail) {
    closeQuestion();
    if (std::exchange(m_ended, true))
        return {};
    return {Step::Kind::Changed, ResourceIdentity::changedMessage(detail), {}, {}};
}

void EvidencePolicy::partComplete(int part, const PartDigest &digest) {
    m_digests[part] = digest;
    if (m_trust.noneLeft(m_job.identity))
        ++m_unsampled;
}

void EvidencePolicy::askBeforeResume() {
    m_open = true;
    m_lastSlot = 1;
}

bool EvidencePolicy::samplesDue() const {
    // With every validator flipping, only bytes tell another file of the same size: a sample
    // every few parts, and one after the last part, before the join.
    if (m_unsampled <= 0 || !m_trust.noneLeft(m_job.identity))
        return false;
    const bool allIn = !m_parts.partsLeft() && !m_parts.inFlight(0) && !m_parts.inFlight(1);
    return allIn || m_unsampled >= ValidatorTrust::PartsBetweenSamples;
}

std::optional<int> EvidencePolicy::overdueLook() const {
    if (!m_running || m_clock() - m_runningSince <= m_lookDeadline.count())
        return std::nullopt;
    return m_running->slot;
}

bool EvidencePolicy::lookEnded() {
    const bool late = overdueLook().has_value();
    m_running.reset();
    return late;
}

QString EvidencePolicy::lateReason() const {
    const auto seconds = std::max<qint64>(1, (m_lookDeadline.count() + 999) / 1000);
    return QStringLiteral("keine Antwort innerhalb von %1 %2")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("Sekunde") : QStringLiteral("Sekunden"));
}

bool EvidencePolicy::lookPending() const {
    if (m_ended)
        return false;
    return m_open || m_claim || m_running || m_trust.undecided() ||
           (m_unsampled > 0 && m_trust.noneLeft(m_job.identity));
}

std::optional<EvidencePolicy::Look>
EvidencePolicy::next(const std::array<bool, PartQueue::SlotCount> &slotFree) {
    if (m_running || m_ended)
        return std::nullopt;
    // A new validator value waits for its verdict: the looks ask until it comes.
    if (!m_open && m_trust.undecided())
        m_open = true;
    if (!m_open && !m_claim && samplesDue()) {
        m_open = true;
        m_scheduled = true;
        m_unsampled = 0;
    }
    if (!m_open && !m_claim)
        return std::nullopt;
    for (const int slot : {1 - m_lastSlot, m_lastSlot}) {
        if (!slotFree[slot] || m_parts.inFlight(slot) || m_parts.rest(slot))
            continue;
        // After a look without a verdict the other path has the next turn while it is not
        // resting: a dead path must not take every turn from a live one busy with parts.
        if (slot == m_lastSlot && !m_failures.isEmpty() && !m_parts.rest(1 - slot))
            continue;
        if (m_open)
            return sampleLook(slot);
        Look look;
        look.kind = Look::Kind::End;
        look.slot = slot;
        look.endAt = m_claim->at;
        m_asked[slot] = m_trust.asked();
        m_running = look;
        m_runningSince = m_clock();
        return look;
    }
    return std::nullopt;
}

std::optional<EvidencePolicy::Look> EvidencePolicy::sampleLook(int slot) {
    const int last = m_parts.lastComplete();
    if (last < 0) {
        // Nothing complete is at stake: the parts' own answers go on being held against the
        // recorded resource.
        closeQuestion();
        return std::nullopt;
    }
    // The end of the last complete part; a second sample takes the start of the first one. A
    // sample on the schedule starts at the first part: a change shows against the parts that
    // came before it.
    const bool atLast = (m_sample == 0) != m_scheduled;
    Look look;
    look.slot = slot;
    look.part = atLast || m_parts.firstIncomplete() == 0 ? last : 0;
    const qint64 partFirst = qint64(look.part) * partBytes();
    const auto sample = atLast ? ByteSample::tailOf(partFile(look.part), partFirst)
                               : ByteSample::headOf(partFile(look.part), partFirst);
    // The bytes on disk are checked before the server is asked, let alone blamed.
    if (!sample || damaged(look.part)) {
        look.kind = Look::Kind::Refetch;
        m_digests.erase(look.part);
        return look;
    }
    look.sample = *sample;
    m_asked[slot] = m_trust.asked();
    m_running = look;
    m_runningSince = m_clock();
    return look;
}

EvidencePolicy::Step EvidencePolicy::sampleLooked(int slot, const FreshLook::Result &result) {
    const bool late = lookEnded();
    if (result.verdict == FreshLook::Verdict::Unknown)
        return failed(slot, late ? lateReason() : result.reason);
    // A verdict ends the row of looks without one.
    m_failures.clear();
    // The look's answer is one more answer: its validators count like a part's.
    const ValidatorTrust::Sighting sighting = sighted(slot, result.seen);
    // Other bytes or another size show a change at once.
    if (result.verdict == FreshLook::Verdict::Changed && !result.onlyValidatorsDiffer())
        return changed(result.reason);
    Step step = verdictOf(sighting, result.seen);
    if (step.kind == Step::Kind::Changed || m_ended)
        return step;
    if (const Discrepancies waiting = m_trust.undecided()) {
        // Bytes that agree cannot show that a new value is a node's: the looks go on, over the
        // other path first and elsewhere in the file, until a known value comes back or the new
        // one has stayed. A look that does not carry the validator in question cannot tell.
        const bool tells =
            (waiting.testFlag(Discrepancy::ETag) && !result.seen.etag.isEmpty()) ||
            (waiting.testFlag(Discrepancy::LastModified) && !result.seen.lastModified.isEmpty());
        if (!tells)
            return failed(slot, waiting.testFlag(Discrepancy::ETag)
                                    ? QStringLiteral("Antwort ohne ETag")
                                    : QStringLiteral("Antwort ohne Last-Modified"));
        m_lastSlot = slot;
        m_sample = 1 - m_sample;
        return step;
    }
    // A validator alone that differs, under a value a known one came back after, with bytes that
    // agree: a second sample elsewhere in the file, which may still show a change.
    if (result.verdict == FreshLook::Verdict::Changed && m_sample == 0) {
        m_sample = 1;
        return step;
    }
    closeQuestion();
    return step;
}

EvidencePolicy::Step EvidencePolicy::failed(int slot, const QString &reason) {
    // No verdict on this path: the next look goes over the other one, and a few in a row end
    // the asking, within the job's own time to give up.
    m_lastSlot = slot;
    m_failures << QStringLiteral("Downloadthread %1: %2").arg(slot + 1).arg(reason);
    if (m_failures.size() < MaxFailedLooks)
        return {
            Step::Kind::PathFailed, QStringLiteral("Prüfung der Datei: %1").arg(reason), {}, {}};
    const QString text = QStringLiteral("Die Datei auf dem Server ließ sich nicht prüfen: %1 "
                                        "Prüfungen blieben ohne Ergebnis (%2)")
                             .arg(m_failures.size())
                             .arg(m_failures.join(QStringLiteral("; ")));
    closeQuestion();
    m_claim.reset();
    m_ended = true;
    return {Step::Kind::Undecided, text, {}, {}};
}

EvidencePolicy::EndVerdict EvidencePolicy::endAnswer(int slot, int part, EndEvent event,
                                                     qint64 lastByte, qint64 namedSize) {
    if (!m_plan)
        m_plan.emplace(partBytes());
    const qint64 first = qint64(part) * partBytes();
    EndVerdict verdict;
    switch (event) {
    case EndEvent::FullRange: {
        const qint64 end = first + partBytes();
        if (m_plan->pastEnd(end - 1)) {
            verdict.differs =
                IdentityMismatch::ofSize(QStringLiteral("Teil %1 ganz geliefert, die Datei "
                                                        "endet aber nach %2 Bytes")
                                             .arg(part + 1)
                                             .arg(m_plan->bound()));
            return verdict;
        }
        // Bytes past a claimed end: the claim was odd.
        if (m_claim && m_claim->at < end)
            verdict.refetch = refuteEnd();
        verdict.plan = m_plan->fullRange(part, m_parts.partCount(),
                                         m_claim ? m_claim->at : OpenEndPlan::NoEnd);
        return verdict;
    }
    case EndEvent::ShortRange:
        return claim({lastByte + 1, true, slot, part, true});
    case EndEvent::PastEnd:
        if (part == 0 || namedSize > first) {
            verdict.differs = IdentityMismatch::ofSize(
                QStringLiteral("416 für Teil %1 (ab Byte %2)%3")
                    .arg(part + 1)
                    .arg(first)
                    .arg(namedSize >= 0 ? QStringLiteral(" mit der Größe %1").arg(namedSize)
                                        : QString()));
            return verdict;
        }
        return claim({namedSize >= 0 ? namedSize : first, namedSize >= 0, slot, part, false});
    }
    return verdict;
}

EvidencePolicy::EndVerdict EvidencePolicy::claim(const Claim &claim) {
    EndVerdict verdict;
    const auto differs = [&](const QString &detail) {
        verdict.differs = IdentityMismatch::ofSize(detail);
        return verdict;
    };
    // An end is held against the bytes on disk first: an end before them is a changed file.
    const qint64 held = bytesHeld();
    if (claim.at < held)
        return differs(QStringLiteral("die Antwort auf Teil %1 lässt die Datei nach %2 Bytes "
                                      "enden, die fertigen Teile halten %3")
                           .arg(claim.part + 1)
                           .arg(claim.at)
                           .arg(held));
    const auto otherEnd = [&](qint64 known) {
        return differs(QStringLiteral("Ende nach %1 statt nach %2 Bytes").arg(claim.at).arg(known));
    };
    if (m_plan->ended()) {
        const bool fits = claim.exact ? claim.at == m_plan->size() : claim.at >= m_plan->size();
        return fits ? verdict : otherEnd(m_plan->size());
    }
    if (claim.at > m_plan->bound())
        return claim.exact ? otherEnd(m_plan->bound()) : verdict;
    if (!m_claim) {
        // One answer is no verdict on the end: another slot's, or a look right past it, must
        // agree.
        m_claim = claim;
        m_lastSlot = claim.slot;
        return verdict;
    }
    Claim &pending = *m_claim;
    if (claim.at == pending.at) {
        pending.exact = pending.exact || claim.exact;
        if (claim.kept && !pending.kept) {
            pending.kept = true;
            pending.part = claim.part;
        }
        if (claim.slot != pending.slot)
            verdict.plan = confirmEnd();
        return verdict;
    }
    if (claim.at < pending.at && !pending.exact) {
        // The nearer of two bounds is the one to confirm.
        m_claim = claim;
        m_lastSlot = claim.slot;
        return verdict;
    }
    if (claim.at > pending.at && !claim.exact)
        return verdict;
    return otherEnd(pending.at);
}

std::optional<OpenEndPlan::Decision> EvidencePolicy::confirmEnd() {
    const Claim claim = *std::exchange(m_claim, std::nullopt);
    m_failures.clear();
    return m_plan->ends(claim.at, claim.exact, m_parts.partCount(), bytesHeld());
}

std::optional<EvidencePolicy::Refetch> EvidencePolicy::refuteEnd() {
    const Claim claim = *std::exchange(m_claim, std::nullopt);
    m_failures.clear();
    if (!claim.kept)
        return std::nullopt;
    return Refetch{claim.part, claim.slot};
}

EvidencePolicy::Step EvidencePolicy::endLooked(int slot, const FreshLook::EndResult &result) {
    const qint64 endAt = m_running ? m_running->endAt : -1;
    const bool late = lookEnded();
    // The claim moved or was settled meanwhile: the next look asks about what stands now.
    if (!m_claim || m_claim->at != endAt)
        return {};
    Step step;
    switch (result.kind) {
    case FreshLook::EndResult::Kind::PastEnd:
        step.plan = confirmEnd();
        return step;
    case FreshLook::EndResult::Kind::Present:
        step.refetch = refuteEnd();
        return step;
    case FreshLook::EndResult::Kind::EndsBefore:
        // Not even the byte before the claimed end is there: below the parts on disk that is a
        // file that shrank under them, never an end; above them the end lies earlier than
        // claimed, and the parts' own answers tell where.
        if (endAt - 1 < bytesHeld()) {
            m_claim.reset();
            return changed(
                QStringLiteral("die Datei endet vor Byte %1, die fertigen Teile halten %2")
                    .arg(endAt - 1)
                    .arg(bytesHeld()));
        }
        step.refetch = refuteEnd();
        return step;
    case FreshLook::EndResult::Kind::Unknown:
        break;
    }
    return failed(slot, late ? lateReason() : result.reason);
}

EvidencePolicy::EndVerdict EvidencePolicy::sizeNamed(qint64 size) {
    EndVerdict verdict;
    const qint64 held = bytesHeld();
    if (size < held) {
        verdict.differs = IdentityMismatch::ofSize(
            QStringLiteral("Größe %1 Bytes, die fertigen Teile halten %2").arg(size).arg(held));
        return verdict;
    }
    // The size settles an end that waited: a range that ended short elsewhere was odd.
    if (m_claim && m_claim->at != size)
        verdict.refetch = refuteEnd();
    m_claim.reset();
    return verdict;
}
