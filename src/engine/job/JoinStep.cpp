// The join: once every part is in, the part files become the output file.

#include "engine/job/DownloadEngine.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "common/ShortenedList.h"
#include "engine/parts/DiskRoom.h"
#include "engine/parts/JobFile.h"
#include "engine/parts/PartFolderCheck.h"
#include "engine/parts/PartJoiner.h"
#include "storage/ProjectFile.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

void DownloadEngine::ReadyTimerTimer() {
    ReadyTimer.stop();
    ThreadTimer.stop();
    if (!m_phase.mayHandOut())
        return;
    if (m_job.parts.partsLeft()) {
        // A part failed after everything was handed out, or the plan grew: the scheduler sends
        // the parts out and comes back here when they are done.
        ThreadTimer.start();
        return;
    }
    if (isBusy(1) || isBusy(2)) {
        ReadyTimer.start();
        return;
    }

    // A stop must not complete under a running join: it rewrites what the join still reads.
    m_phase.joinStarted();
    emit jobActive(activity(true));
    m_view.setStopEnabled(false);
    m_view.setOverallStatus(QStringLiteral("Füge Teile zusammen..."));

    const QString outputFile = m_job.entries.outputFile;
    const QString partFolder = partFolderOf(outputFile);
    const int partCount = m_job.parts.partCount();
    PartLengths lengths;
    lengths.partCount = partCount;
    lengths.partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    if (m_job.size >= 0)
        lengths.lastBytes = m_job.size - qint64(partCount - 1) * lengths.partBytes;
    lengths.lastMayBeLonger = partCount == 1;
    lengths.joinedParts = m_job.joinedParts;

    const IncompleteParts incomplete = findIncompleteParts(partFolder, lengths);
    if (incomplete.count > 0) {
        QStringList numbers;
        for (int index : incomplete.first)
            numbers.append(QString::number(index + 1));
        const QString reason =
            QStringLiteral("Teile fehlen oder sind unvollständig (%1); sie werden beim Fortsetzen "
                           "mit \"Projekt laden\" erneut geladen")
                .arg(shortenedList(numbers, incomplete.count));
        m_job.parts.reset(partCount, incomplete.first.first());
        stopAfterFailedJoin(StopReason::JoinFailed, reason);
        throw AppError(reason);
    }

    // Every part is there. The join works in place, part by part, on a thread of its own: a
    // join of gigabytes must not hold the window, nor need room for the file twice.
    JoinPlan plan;
    plan.partFolder = partFolder;
    plan.outputFile = outputFile;
    plan.partCount = partCount;
    plan.partBytes = lengths.partBytes;
    plan.joinedParts = m_job.joinedParts;
    try {
        checkDiskRoom(partFolder, joinRoomNeeded(plan), m_options.separators);
    } catch (const AppError &e) {
        stopAfterFailedJoin(StopReason::JoinFailed, e.message());
        throw;
    }
    JobRecord record = jobRecord();
    m_joinCancel.store(false);
    m_joinError.clear();
    m_joinThread.reset(QThread::create([this, plan, record]() mutable {
        try {
            // How far the join got outlives a crash: a resume finishes it from there.
            const auto recordJoined = [&record, &plan](int joined) {
                record.joinedParts = joined;
                writeJobFile(plan.partFolder, record);
            };
            if (joinParts(plan, recordJoined, m_joinCancel) == JoinResult::Cancelled)
                m_joinError = QStringLiteral("Das Zusammenfügen wurde abgebrochen");
        } catch (const AppError &e) {
            m_joinError = e.message();
        } catch (const std::exception &e) {
            m_joinError = QString::fromLocal8Bit(e.what());
        }
    }));
    connect(
        m_joinThread.get(), &QThread::finished, this,
        [this] { guarded([this] { joinFinished(); }); }, Qt::QueuedConnection);
    m_joinThread->start();
}

void DownloadEngine::joinFinished() {
    m_joinThread->wait();
    m_joinThread.reset();
    if (m_phase.phase() != JobPhase::Phase::Joining)
        return; // the window closed meanwhile
    if (!m_joinError.isEmpty()) {
        // Every part is still on disk: after mending the cause a resume goes straight here.
        stopAfterFailedJoin(StopReason::JoinFailed, m_joinError);
        throw AppError(m_joinError);
    }

    // The join in place removed every part as it went; the job's records and folder remain.
    const QString outputFile = m_job.entries.outputFile;
    const QString partFolder = partFolderOf(outputFile);
    deleteProjectFile(projectFileOf(outputFile));
    removeJobFile(partFolder);
    m_job.joinedParts = 0;
    m_job.lock.release();
    const bool folderRemoved = ::rmdir(QFile::encodeName(partFolder).constData()) == 0;
    const int removeError = errno;
    m_phase.joinDone();
    m_view.setOverallStatus(QStringLiteral("Download fertiggestellt"));
    clearSlotLines();
    m_view.setControlState(WindowState::Idle);
    emit jobEnded(JobEnd{outputFile, true, false, {}});
    // The output is complete; a folder that holds foreign files is only reported.
    if (!folderRemoved)
        throwFileError(removeError);
}

void DownloadEngine::stopAfterFailedJoin(StopReason reason, const QString &text) {
    m_phase.joinFailed(reason, text);
    completeStop();
}
