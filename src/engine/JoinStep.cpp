// The join: once every part is in, the part files become the output file.

#include "engine/DownloadEngine.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "common/ShortenedList.h"
#include "engine/PartJoiner.h"
#include "storage/ProjectFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

void DownloadEngine::ReadyTimerTimer() {
    ReadyTimer.stop();
    ThreadTimer.stop();
    if (m_job.StopRequested)
        return;
    if (!m_job.retryParts.empty()) {
        // A part failed after everything was handed out: the scheduler sends it out again and
        // comes back here when it is done.
        ThreadTimer.start();
        return;
    }
    if (isBusy(1) || isBusy(2)) {
        ReadyTimer.start();
        return;
    }

    // A stop must not complete under a running join: it rewrites what the join still reads.
    m_view.setStopEnabled(false);
    m_view.setOverallStatus(QStringLiteral("Füge Teile zusammen..."));
    m_view.processPendingEvents();

    const QString outputFile = m_view.entries().outputFile;
    const QString partFolder = partFolderOf(outputFile);
    QStringList partFiles;
    for (const QString &name : std::as_const(m_job.PartList))
        partFiles.append(partFileOf(partFolder, name));

    const QList<int> incomplete =
        findIncompleteParts(partFiles, qint64(m_job.PartSizeMB) * BytesPerMB);
    if (!incomplete.isEmpty()) {
        QStringList numbers;
        for (int index : incomplete)
            numbers.append(m_job.PartList.at(index));
        const QString reason =
            QStringLiteral("Teile fehlen oder sind unvollständig (%1); sie werden beim Fortsetzen "
                           "mit „Projekt laden“ erneut geladen")
                .arg(shortenedList(numbers));
        m_job.retryParts.assign(incomplete.begin(), incomplete.end());
        stopAfterFailedJoin(reason);
        throw AppError(reason);
    }

    try {
        joinPartFiles(outputFile, partFiles, [this] { m_view.processPendingEvents(); });
    } catch (const AppError &e) {
        // Every part is still on disk: after mending the cause a resume goes straight here.
        stopAfterFailedJoin(e.message());
        throw;
    }

    for (const QString &partFile : std::as_const(partFiles))
        QFile::remove(partFile);
    deleteProjectFile(projectFileOf(outputFile));
    const bool folderRemoved = ::rmdir(QFile::encodeName(partFolder).constData()) == 0;
    const int removeError = errno;
    m_job.PartList.clear();
    m_view.setOverallStatus(QStringLiteral("Download fertiggestellt"));
    m_view.setControlState(WindowState::Idle);
    // The output is complete; a folder that holds foreign files is only reported.
    if (!folderRemoved)
        throwFileError(removeError);
}

void DownloadEngine::stopAfterFailedJoin(const QString &reason) {
    m_job.StopRequested = true;
    m_job.stopReason = reason;
    completeStop();
}
