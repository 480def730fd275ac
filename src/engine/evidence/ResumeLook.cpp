#include "engine/evidence/ResumeLook.h"

#include "common/AppError.h"
#include "common/TickCount.h"
#include "engine/http/SlotUserAgent.h"
#include "engine/plan/DownloadJob.h"
#include "engine/plan/PartQueue.h"

#include <QScopeGuard>

FreshLook::Result ResumeLook::run(const JobEntries &entries, const PrepareClient &prepare, int slot,
                                  const ResourceIdentity &recorded, const ByteSample &sample,
                                  const AcceptedValidators &accepted,
                                  const std::function<void()> &whileWaiting) {
    return m_client.run([&](HttpClient &client) {
        client.whileWaiting = [&] {
            whileWaiting();
            // A look past its deadline is given up, as during the download.
            if (m_policy && m_policy->overdueLook())
                client.abort();
        };
        prepare(client, slot + 1);
        const FreshLook look(client, entries.url, slotUserAgent(slot + 1).toLatin1());
        return look.look(recorded, sample, accepted);
    });
}

ResumeLook::Verdict
ResumeLook::confirm(const ProjectFileData &data, const std::optional<JobRecord> &record,
                    const std::vector<int> &again, const std::map<int, PartDigest> &digests,
                    const PrepareClient &prepare, const std::function<void()> &whileWaiting) {
    m_aborted.store(false);
    Verdict verdict;
    verdict.identity = record ? record->identity : ResourceIdentity();
    // Nothing to fetch, nothing to ask: a complete set of parts is joined as it is, and a join
    // that a crash interrupted has no parts of the plan's start left to sample.
    const int complete = data.partsHandedOut;
    const bool partsLeft = complete < data.partCount || !again.empty();
    if (complete <= 0 || !partsLeft || (record && record->joinedParts > 0))
        return verdict;

    DownloadJob job;
    job.entries = data.entries;
    job.PartSizeMB = data.partSizeMB;
    job.identity = verdict.identity;
    job.size = job.identity.size;
    // No look waits for a path's rest here: the paths take turns, and the tries are counted.
    PartQueue parts([] { return std::int64_t(0); });
    parts.reset(data.partCount, complete, again);
    EvidencePolicy policy(job, parts, steadyMilliseconds, m_lookDeadline);
    // A cluster's values that the download took for the resource before are taken again, and
    // the bytes on disk are checked by their checksums before the server is blamed.
    policy.resumeWith(digests, record ? record->accepted : AcceptedValidators{});
    m_policy = &policy;
    const auto leave = qScopeGuard([this] { m_policy = nullptr; });
    policy.askBeforeResume();
    bool judged = false;
    while (policy.lookPending()) {
        const auto look = policy.next({true, true});
        if (!look)
            break; // no part on disk left to compare: the parts' own answers are checked
        if (look->kind == EvidencePolicy::Look::Kind::Refetch) {
            parts.redo(look->part);
            verdict.refetch.push_back(look->part);
            continue;
        }
        const FreshLook::Result result = run(data.entries, prepare, look->slot, job.identity,
                                             look->sample, policy.accepted(), whileWaiting);
        // A program asked to end gives the look up: it decides nothing then.
        if (m_aborted.load())
            return verdict;
        const EvidencePolicy::Step step = policy.sampleLooked(look->slot, result);
        switch (step.kind) {
        case EvidencePolicy::Step::Kind::Changed:
            throw AppError(step.text);
        case EvidencePolicy::Step::Kind::Undecided:
            throw AppError(
                QStringLiteral("%1. Bitte später erneut \"Projekt laden\" wählen").arg(step.text));
        case EvidencePolicy::Step::Kind::None:
        case EvidencePolicy::Step::Kind::Note:
        case EvidencePolicy::Step::Kind::PathFailed:
            break;
        }
        if (result.verdict != FreshLook::Verdict::Unknown && !policy.lookPending()) {
            judged = true;
            verdict.identity.fillFrom(result.seen);
        }
    }
    // Without a recorded identity the first answers would become it, unchecked: the resume
    // waits until the parts on disk can be held against the server.
    if (!record && !judged && verdict.refetch.empty())
        throw AppError(QStringLiteral("Die Datei auf dem Server kann nicht mit den fertigen "
                                      "Teilen verglichen werden. Bitte später erneut "
                                      "\"Projekt laden\" wählen"));
    return verdict;
}
