// Start of a download: the size probe, the part plan and the preparation of the slots.

#include "engine/job/DownloadEngine.h"

#include "common/AppError.h"
#include "common/PartSizeText.h"
#include "engine/parts/DiskRoom.h"
#include "engine/parts/EntryCheck.h"
#include "engine/parts/JobFile.h"
#include "engine/parts/OutputPathCheck.h"
#include "engine/parts/PartFolder.h"
#include "storage/ProjectFile.h"

#include <QScopeGuard>
#include <exception>

namespace {

void prepareCredentials(HttpClient &client, const JobEntries &entries) {
    client.setUsername(entries.user);
    client.setPassword(entries.password);
    client.setBasicAuthentication(!entries.user.isEmpty());
}

} // namespace

void DownloadEngine::btnStartClick() {
    if (!m_phase.mayStart())
        return;
    const JobEntries entries = m_view.entries();
    const int partSize = m_settings.PartSizeMB;
    if (!partSizeFitsPlan(partSize))
        throw AppError(invalidPartSizeText(partSize));
    checkJobEntries(entries);
    checkOutputPath(entries.outputFile);
    // A folder of another job, or of this job running in another program, is refused before
    // anything is written.
    const QString partFolder = partFolderOf(entries.outputFile);
    JobLock lock;
    if (partFolderExists(partFolder)) {
        checkPartFolderOwner(partFolder, entries.outputFile, entries.url, partSize);
        lock = JobLock(partFolder);
    }

    m_view.setOverallStatus(QStringLiteral("Starte Threads..."));
    m_view.setControlState(WindowState::Running);
    m_phase.startClicked();
    resetJobRun();
    m_job.entries = entries;
    m_job.PartSizeMB = partSize;
    m_job.FinishedParts = 0;
    m_job.identity = {};
    m_job.joinedParts = 0;
    m_job.lock = std::move(lock);
    try {
        probeSize();
        prepareSlotClients(entries);
        createPartFolder(partFolder);
        if (!m_job.lock.held())
            m_job.lock = JobLock(partFolder);
        if (m_phase.hasPlan())
            writeJobRecord();
        if (!m_phase.hasPlan())
            throw AppError(QStringLiteral("Der Server hat eine leere Datei gemeldet; es gibt "
                                          "nichts herunterzuladen."));
    } catch (const HttpRequestError &e) {
        m_phase.startFailed();
        // A program asked to end gave up its probe: that is no failure to show.
        if (e.kind() == HttpRequestError::Kind::Aborted)
            return;
        throw;
    } catch (...) {
        m_phase.startFailed();
        throw;
    }
}

void DownloadEngine::probeSize() {
    // The probe only learns the size: the plan is made as soon as the body is announced, and
    // the connection is dropped there.
    CheckHTTP = std::make_unique<HttpClient>(m_options.limits);
    CheckHTTP->onWorkBegin = [this](qint64 size) { CheckHTTPWorkBegin(size); };
    CheckHTTP->whileWaiting = [this] { m_view.passCloseRequests(); };
    prepareCredentials(*CheckHTTP, m_job.entries);
    m_planError = nullptr;
    HttpRequest probe;
    probe.url = m_job.entries.url;
    probe.checkHead = [this](const HttpResponseHead &head) {
        m_job.identity = ResourceIdentity::of(head);
    };
    m_probeInFlight.store(CheckHTTP.get());
    const auto leave = qScopeGuard([this] { m_probeInFlight.store(nullptr); });
    CheckHTTP->get(probe, [](const char *, qsizetype) {});
    if (m_planError)
        std::rethrow_exception(std::exchange(m_planError, nullptr));
}

void DownloadEngine::CheckHTTPWorkBegin(qint64 size) {
    CheckHTTP->disconnect();
    // Errors are carried out of the client's callback and raised once the probe has returned.
    try {
        // Without a size the plan starts with one part; the first answer tells the rest.
        m_job.size = size > 0 ? size : -1;
        m_job.parts.reset(partCountFor(size, m_job.PartSizeMB));
        checkRoomFor(m_job.entries.outputFile, m_job.PartSizeMB, m_job.size);
        WriteProjectFile(0);
        m_phase.planMade();
        ThreadTimer.start();
    } catch (...) {
        m_planError = std::current_exception();
    }
}

void DownloadEngine::prepareSlotClients(const JobEntries &entries) {
    const struct {
        const QString &host;
        int port;
    } proxies[] = {{m_settings.ProxyServer1, m_settings.ProxyPort1},
                   {m_settings.ProxyServer2, m_settings.ProxyPort2}};
    for (int i = 0; i < 2; ++i) {
        prepareCredentials(m_slots[i]->client, entries);
        m_slots[i]->client.setProxy(proxies[i].host, proxies[i].port);
    }
}

void DownloadEngine::WriteProjectFile(int partsHandedOut) {
    ProjectFileData data;
    data.entries = m_job.entries;
    data.partsHandedOut = partsHandedOut;
    data.partCount = m_job.parts.partCount();
    data.partSizeMB = m_job.PartSizeMB;
    writeProjectFile(projectFileOf(data.entries.outputFile), data);
    m_phase.recorded(partsHandedOut);
}

void DownloadEngine::checkRoomFor(const QString &outputFile, int partSizeMB, qint64 size) const {
    if (size < 0)
        return;
    // The parts, and during the join two of them more; what the folder holds already counts.
    const QString partFolder = partFolderOf(outputFile);
    const qint64 needed = size + 2 * qint64(partSizeMB) * BytesPerMB -
                          (partFolderExists(partFolder) ? bytesInFolder(partFolder) : 0);
    checkDiskRoom(outputFile, needed, m_options.separators);
}

JobRecord DownloadEngine::jobRecord() const {
    JobRecord record;
    record.outputFile = recordedOutputOf(m_job.entries.outputFile);
    record.url = m_job.entries.url;
    record.partSizeMB = m_job.PartSizeMB;
    record.partCount = m_job.parts.partCount();
    record.identity = m_job.identity;
    return record;
}

void DownloadEngine::writeJobRecord() {
    JobRecord record = jobRecord();
    record.joinedParts = m_job.joinedParts;
    writeJobFile(partFolderOf(m_job.entries.outputFile), record);
}

void DownloadEngine::keepRecord(bool force) {
    const int first = m_job.parts.firstIncomplete();
    if (force ? m_phase.recordBehind(first) : m_phase.recordDue(first))
        WriteProjectFile(first);
}
