#include "engine/job/JoinRunner.h"

#include "common/AppError.h"
#include "common/ShortenedList.h"
#include "engine/disk/DiskRoom.h"
#include "engine/disk/PartFolderCheck.h"
#include "engine/disk/PartJoiner.h"

JoinRunner::~JoinRunner() {
    cancel();
    if (m_thread)
        m_thread->wait();
}

void JoinRunner::start(JoinJob job, std::function<void(const JoinOutcome &)> done) {
    if (m_thread)
        m_thread->wait();
    m_cancel.store(false);
    m_thread.reset(
        QThread::create([this, job = std::move(job)] { m_outcome = run(job, m_cancel); }));
    connect(
        m_thread.get(), &QThread::finished, this,
        [this, done = std::move(done)] {
            // The thread goes before the outcome is handled, which may start the next join.
            const auto handle = done;
            m_thread->wait();
            m_thread.reset();
            handle(m_outcome);
        },
        Qt::QueuedConnection);
    m_thread->start();
}

JoinOutcome JoinRunner::run(const JoinJob &job, const std::atomic<bool> &cancel) {
    JoinOutcome outcome;
    outcome.joinedParts = job.joinedParts;
    // The job's later records keep what this join recorded.
    const auto recordJoined = [&](int joined) {
        job.recordJoined(joined);
        outcome.joinedParts = joined;
    };
    try {
        // Only what the folder holds is looked at: a plan of a million parts costs no more than
        // the files that are really there.
        const IncompleteParts incomplete =
            findIncompleteParts(job.partFolder, PartLengths::of(job.partCount, job.partBytes,
                                                                job.size, job.joinedParts));
        if (incomplete.count > 0) {
            QStringList numbers;
            for (int index : incomplete.first)
                numbers.append(QString::number(index + 1));
            outcome.kind = JoinOutcome::Kind::PartsMissing;
            outcome.text = QStringLiteral("Teile fehlen oder sind unvollständig (%1); sie werden "
                                          "beim Fortsetzen mit \"Projekt laden\" erneut geladen")
                               .arg(shortenedList(numbers, incomplete.count));
            return outcome;
        }
        // The join works in place, part by part: it needs room for two parts, not the file twice.
        JoinPlan plan;
        plan.partFolder = job.partFolder;
        plan.outputFile = job.outputFile;
        plan.partCount = job.partCount;
        plan.partBytes = job.partBytes;
        plan.joinedParts = job.joinedParts;
        plan.size = job.size;
        plan.digests = job.digests;
        checkDiskRoom(job.partFolder, joinRoomNeeded(plan), megabytesText(job.separators),
                      job.freeRoom);
        // How far the join got outlives a crash: a resume finishes it from there.
        if (joinParts(plan, recordJoined, cancel) == JoinResult::Cancelled) {
            outcome.text = QStringLiteral("Das Zusammenfügen wurde abgebrochen");
            return outcome;
        }
        outcome.kind = JoinOutcome::Kind::Joined;
    } catch (const PartDamagedError &e) {
        outcome.kind = JoinOutcome::Kind::Damaged;
        outcome.damagedPart = e.partNumber() - 1;
        outcome.text = e.message();
    } catch (const AppError &e) {
        outcome.text = e.message();
    } catch (const std::exception &e) {
        outcome.text = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}
