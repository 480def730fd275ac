#include "engine/job/JobResume.h"

#include "common/AppError.h"
#include "common/PartSizeText.h"
#include "engine/http/HttpRequestError.h"
#include "engine/job/JobCredentials.h"
#include "engine/job/ResumeCheck.h"
#include "engine/plan/EntryCheck.h"
#include "engine/plan/PartPlan.h"

#include <algorithm>
#include <utility>

namespace {

// The plan a resume goes on with. The two records are written job file first, so the job file's
// plan is never older than the project file's: a crash between their writes leaves a project
// file whose line 6 lags (or was lowered by hand), never one ahead. A plan whose end is open
// only says how far it had grown: a resume never shrinks it.
int resumedPartCount(const ProjectFileData &data, const std::optional<JobRecord> &record) {
    if (!record)
        return data.partCount;
    return record->identity.size >= 0 ? record->partCount
                                      : std::max(record->partCount, data.partCount);
}

// The last complete part ended short of its range: where a plan whose size nobody told seemed
// to end.
bool endSeenShort(const HeldParts &held, qint64 partBytes) {
    if (held.complete.empty())
        return false;
    const qint64 length = held.complete.rbegin()->second.length;
    return length > 0 && length < partBytes;
}

// The parts the records name complete. The job file keeps them; one of the first format keeps
// none, and then line 5 of the project file counts them, their lengths as the plan gives them.
// Every part was complete when a join began.
RecordedParts recordedPartsOf(const ProjectFileData &data, const std::optional<JobRecord> &record,
                              int recordedJoined) {
    if (record && record->complete && recordedJoined == 0)
        return *record->complete;
    RecordedParts parts;
    const int complete =
        recordedJoined > 0 ? data.partCount : std::min(data.partsHandedOut, data.partCount);
    for (int part = 0; part < complete; ++part)
        parts.emplace_hint(parts.end(), part, PartDigest{});
    if (record && record->complete) {
        for (const auto &[part, digest] : *record->complete)
            parts.insert_or_assign(part, digest);
    }
    return parts;
}

} // namespace

JobResume::JobResume(JobCore &core, std::chrono::milliseconds lookDeadline)
    : m_core(core), m_look(core.options.limits, lookDeadline),
      m_wait(core.owner, core.view, core.steps) {}

void JobResume::clicked(const QString &path) {
    using P = JobPhase::Phase;
    if (path.isEmpty())
        return;
    m_core.steps.click(m_core.steps.stamp("Projekt laden", {P::Idle, P::Stopped}),
                       [this, path] { beginResume(path); });
    m_wait.runIfDue();
}

void JobResume::beginResume(const QString &path) {
    // Read and check everything first, so a bad file changes nothing.
    Found &found = m_found;
    found = Found{};
    ProjectFileData &data = found.data;
    readProjectFile(path, data);
    checkResumable(path, data);
    checkJobEntries(data.entries);
    m_core.refuseUnwritableOutput(data.entries.outputFile);
    // A job stopped before its first part may have lost its empty part folder; a start makes
    // one, so a resume does too. A folder of another job, or of this job running in another
    // program, is refused before anything in it changes.
    found.record = m_core.files.open(data.entries.outputFile, data.entries.url, data.partSizeMB);
    const auto &record = found.record;
    try {
        data.partCount = resumedPartCount(data, record);
        const int recordedJoined = record ? std::min(record->joinedParts, data.partCount) : 0;
        // What the folder holds of the plan, mended where no byte is lost: the parts lost or cut
        // short since they were recorded (the joined file's too) are fetched again, and only
        // they, by this one resume; the parts whole on disk that the record had not caught up
        // with are kept.
        const qint64 size = record ? record->identity.size : -1;
        const PartLengths lengths = PartLengths::of(
            data.partCount, qint64(data.partSizeMB) * BytesPerMB, size, recordedJoined);
        // Nobody told the size and no join began: the plan's end was never confirmed (a
        // confirmed end records the size). A record of an earlier version knows no such plan.
        const bool openEnd = record && record->complete && size < 0 && recordedJoined == 0;
        found.openEnd = openEnd;
        found.held =
            checkPartsForResume(partFolderOf(data.entries.outputFile), data.entries.outputFile,
                                lengths, recordedPartsOf(data, record, recordedJoined), openEnd);
        // A plan whose end nobody confirmed goes on past its complete parts: only the answers
        // for what lies beyond them can tell where the file ends. A complete part that ended
        // short says where it seemed to end, which a look confirms before any join.
        if (openEnd && !endSeenShort(found.held, lengths.partBytes))
            found.held.partCount = std::max(found.held.partCount, found.held.firstIncomplete + 1);
        data.partCount = found.held.partCount;
        data.partsHandedOut = found.held.firstIncomplete;
        // The room is checked before the window changes, with the job's own output and part size.
        if (record)
            m_core.checkRoomFor(data.entries.outputFile, data.partSizeMB, size,
                                qint64(found.held.complete.size()) * lengths.partBytes);
    } catch (...) {
        m_core.files.abandon();
        throw;
    }
    // Nothing of the job left on disk (an emptied folder, or validators that changed before
    // the first part was complete): nothing is at stake, and the plan is made anew from the
    // file the server holds now, as by a new start. Otherwise the server is held against
    // what is on disk before it is trusted.
    found.anew = found.held.complete.empty() && found.held.joinedParts == 0;
    m_core.steps.nextGeneration();
    // The look waits outside every step, as the start's probe does; a close meanwhile makes
    // what it brings stale, and has given the resume's files up.
    using P = JobPhase::Phase;
    m_wait.ask(
        "Blick vor dem Fortsetzen", {P::Idle, P::Stopped}, [this] { look(); },
        [this](std::exception_ptr error) { resumeLooked(error); });
}

void JobResume::look() {
    Found &found = m_found;
    if (found.anew) {
        const ProbedResource probed =
            m_core.probe.run(found.data.entries, [this] { m_core.view.passCloseRequests(); });
        if (!probed.announced)
            throw AppError(QStringLiteral("Der Server hat eine leere Datei gemeldet; es gibt "
                                          "nichts herunterzuladen."));
        ResumeLook::Verdict look;
        look.identity = probed.identity;
        look.identity.size = probed.size;
        found.data.partCount =
            partCountFor(std::max<qint64>(probed.size, 0), found.data.partSizeMB);
        found.held = HeldParts{};
        found.held.partCount = found.data.partCount;
        found.data.partsHandedOut = 0;
        m_verdict = look;
    } else {
        const JobEntries &entries = found.data.entries;
        m_verdict = m_look.confirm(
            found.data, found.record, found.held.again, found.held.complete,
            [this, &entries](HttpClient &client, int slot) {
                prepareSlotClient(client, entries, m_core.settings, slot);
            },
            [this] { m_core.view.passCloseRequests(); });
    }
}

void JobResume::resumeLooked(std::exception_ptr error) {
    if (error) {
        m_core.files.abandon();
        try {
            std::rethrow_exception(error);
        } catch (const HttpRequestError &e) {
            // A program asked to end gave the probe up: that is no failure to show.
            if (e.kind() == HttpRequestError::Kind::Aborted)
                return;
            throw;
        }
    }
    const ResumeLook::Verdict &look = m_verdict;
    ProjectFileData &data = m_found.data;
    HeldParts &held = m_found.held;

    m_core.view.setControlState(WindowState::Running);
    m_core.view.setEntries(data.entries);
    m_core.job = DownloadJob();
    m_core.job.entries = data.entries;
    m_core.job.PartSizeMB = data.partSizeMB;
    m_core.settings.PartSizeMB = data.partSizeMB;
    // The size is not in the project file: the job file has it, when an answer told it; else the
    // part count bounds it until an answer tells it. A project file of an earlier version has no
    // job file: then what the look before the resume confirmed is the identity.
    m_core.job.identity = look.identity;
    m_core.job.size = m_core.job.identity.size;
    // A join that a crash interrupted goes on from what its file still holds.
    m_core.job.joinedParts = held.joinedParts;
    // The parts found short on disk, and those the look found not what they were, go out first.
    std::vector<int> again = held.again;
    again.insert(again.end(), look.refetch.begin(), look.refetch.end());
    for (const int part : look.refetch)
        held.complete.erase(part);
    const bool endToConfirm = m_found.openEnd && m_core.job.size < 0 &&
                              endSeenShort(held, qint64(data.partSizeMB) * BytesPerMB);
    const auto lastHeld =
        held.complete.empty() ? std::nullopt : std::optional(*held.complete.rbegin());
    // A plan made anew from the server takes nothing of the record's resource.
    const auto &record = m_found.record;
    m_core.runner.reset(data.partCount, held.firstIncomplete, again, std::move(held.complete),
                        record && !m_found.anew ? record->accepted : AcceptedValidators{});
    if (endToConfirm)
        m_core.runner.endSeenAt(lastHeld->first,
                                qint64(lastHeld->first) * qint64(data.partSizeMB) * BytesPerMB +
                                    lastHeld->second.length - 1);
    m_core.runner.prepareClients(data.entries, m_core.settings);
    m_core.phase.resumeLoaded();
    m_core.endAnnounced = false;
    // Both records from here on say what the resume found, whatever a crash between their last
    // writes left. Parts past the plan of a known size belong to none (a crash came between a
    // plan that became shorter and the removal of its parts): the join's folder must end empty.
    // A plan whose end is open has no such parts: whatever lies past it is kept.
    m_core.recordPlan();
    if (m_core.job.size >= 0)
        m_core.files.removePartsAfter(m_core.parts().partCount());
    m_core.applyPhase();
}
