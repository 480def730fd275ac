// Stopping a download between parts and resuming it from its project file.

#include "engine/job/DownloadEngine.h"

#include "common/AppError.h"
#include "engine/parts/EntryCheck.h"
#include "engine/parts/JobFile.h"
#include "engine/parts/OutputPathCheck.h"
#include "engine/parts/PartFolder.h"
#include "storage/ProjectFile.h"

#include <QFile>

namespace {

const QString WaitingText = QStringLiteral("Warten auf beenden der Threads...");

// A project file is applied only when it describes a job that can go on.
void checkResumable(const QString &path, const ProjectFileData &data) {
    const auto invalid = [&path](const QString &why) {
        return AppError(QStringLiteral("Die Projektdatei %1 ist ungültig: %2").arg(path, why));
    };
    // Every plan has at least one part; a join of none would leave an empty output.
    if (data.partCount < 1)
        throw invalid(
            QStringLiteral("die Anzahl der Teile (%1) ist kleiner als 1").arg(data.partCount));
    if (data.partsHandedOut < 0 || data.partsHandedOut > data.partCount)
        throw invalid(QStringLiteral("der erste fehlende Teil (%1) liegt außerhalb der %2 Teile")
                          .arg(data.partsHandedOut + 1)
                          .arg(data.partCount));
    if (!partSizeFitsPlan(data.partSizeMB))
        throw invalid(QStringLiteral("die Teilgröße von %1 MB liegt nicht zwischen %2 und %3 MB")
                          .arg(data.partSizeMB)
                          .arg(MinPartSizeMB)
                          .arg(MaxPartSizeMB));
    checkOutputPath(data.entries.outputFile);
    const QString partFolder = partFolderOf(data.entries.outputFile);
    if (data.partsHandedOut > 0 && !partFolderExists(partFolder))
        throw AppError(
            QStringLiteral("Der Teileordner %1 fehlt; die bereits geladenen Teile sind nicht mehr "
                           "da. Bitte den Download neu starten")
                .arg(partFolder));
}

} // namespace

void DownloadEngine::btnDownStopClick() {
    if (m_phase.phase() == JobPhase::Phase::Stopping && !CancelTimer.isActive()) {
        // The project file could not be written at the stop: try again.
        completeStop();
        return;
    }
    if (m_phase.stopClicked())
        beginStop();
}

void DownloadEngine::giveUp(StopReason reason, const QString &text) {
    if (m_phase.gaveUp(reason, text))
        beginStop();
}

void DownloadEngine::beginStop() {
    m_view.setStopEnabled(false);
    m_view.setOverallStatus(WaitingText);
    CancelTimer.start();
}

void DownloadEngine::CancelTimerTimer() {
    CancelTimer.stop();
    if (isBusy(1) || isBusy(2)) {
        m_view.setOverallStatus(WaitingText);
        CancelTimer.start();
        return;
    }
    completeStop();
}

void DownloadEngine::completeStop() {
    const bool hadPlan = m_phase.hasPlan();
    const JobPhase::StopEnd end = m_phase.slotsFree();
    QString status = QStringLiteral("Downloads abgebrochen");
    if (!m_phase.reasonText().isEmpty())
        status += QStringLiteral(": ") + m_phase.reasonText();
    const QString restart = QStringLiteral("Bitte den Download neu starten.");
    if (!end.resumable && hadPlan && !status.endsWith(restart))
        status += (status.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                  restart;
    else if (end.resumable && m_wholeResourceSlot > 0)
        status += QStringLiteral(" (der Server liefert keine Teilbereiche: \"Projekt laden\" "
                                 "lädt die Datei von vorn)");
    m_view.setOverallStatus(status);
    clearSlotLines();
    if (!end.resumable) {
        // Whatever the reason, what was downloaded stays: only the user removes it.
        m_job.lock.release();
        m_view.setControlState(WindowState::Idle);
        return;
    }
    try {
        // The first part not yet complete: a resume fetches it and everything after it.
        WriteProjectFile(m_job.parts.firstIncomplete());
    } catch (...) {
        // Leave a way out: once the cause is mended, the stop can be tried again.
        m_phase.stopRetried();
        m_view.setStopEnabled(true);
        throw;
    }
    // A stopped job is free for any program to resume.
    m_job.lock.release();
    m_view.setControlState(WindowState::Stopped);
}

void DownloadEngine::btnProjectLoadClick(const QString &path) {
    if (!m_phase.mayStart() || path.isEmpty())
        return;
    // Read and check everything first, so a bad file changes nothing.
    ProjectFileData data;
    readProjectFile(path, data);
    checkResumable(path, data);
    checkJobEntries(data.entries);
    // A job stopped before its first part may have lost its empty part folder; a start makes
    // one, so a resume does too. A folder of another job, or of this job running in another
    // program, is refused before anything in it changes.
    const QString partFolder = partFolderOf(data.entries.outputFile);
    const auto record = checkPartFolderOwner(partFolder, data.entries.outputFile, data.entries.url,
                                             data.partSizeMB);
    createPartFolder(partFolder);
    JobLock lock(partFolder);
    // The room is checked before the window changes, with the job's own output and part size.
    if (record)
        checkRoomFor(data.entries.outputFile, data.partSizeMB, record->identity.size);

    m_view.setControlState(WindowState::Running);
    m_view.setEntries(data.entries);
    m_job.entries = data.entries;
    m_job.FinishedParts = data.partsHandedOut;
    m_job.PartSizeMB = data.partSizeMB;
    m_settings.PartSizeMB = data.partSizeMB;
    // The size is not in the project file: the job file has it, when an answer told it; else the
    // part count bounds it until an answer tells it. A project file of an earlier version has no
    // job file: then the first answers become the identity.
    m_job.identity = record ? record->identity : ResourceIdentity();
    m_job.size = m_job.identity.size;
    m_job.joinedParts = record ? record->joinedParts : 0;
    m_job.lock = std::move(lock);
    m_job.parts.reset(data.partCount, data.partsHandedOut);
    m_phase.resumeLoaded();
    resetJobRun();
    prepareSlotClients(data.entries);
    if (!record)
        writeJobRecord();
    ThreadTimer.start();
}
