// Start of a download: the size probe, the part plan and the preparation of the slots.

#include "engine/DownloadEngine.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "storage/ProjectFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <exception>
#include <sys/stat.h>

namespace {

void prepareCredentials(HttpClient &client, const JobEntries &entries) {
    client.setUsername(entries.user);
    client.setPassword(entries.password);
    // A user name alone switches authentication on; a password without one does not.
    client.setBasicAuthentication(!entries.user.isEmpty());
}

// An existing folder is taken as it is, with its contents. mkdir creates one level only, so a
// missing parent folder ends in an error.
void createPartFolder(const QString &folder) {
    if (QFileInfo(folder).isDir())
        return;
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0)
        throwFileError(errno);
}

} // namespace

// Runs the size probe, during which CheckHTTPWorkBegin() makes the part plan, then prepares the
// slots and the part folder. Both entry checks come before the first change to window or job, so a
// rejected part size or file name leaves them as they were.
void DownloadEngine::btnStartClick() {
    const JobEntries entries = m_view.entries();
    // Read once, so that the value checked here is the one the job keeps.
    const int partSize = m_settings.PartSizeMB;
    if (!partSizeFitsPlan(partSize))
        throw AppError(QStringLiteral("Die Teilgröße von %1 MB ist ungültig. Erlaubt sind %2 bis "
                                      "%3 MB; bitte unter „Konfiguration“ einstellen.")
                           .arg(partSize)
                           .arg(MinPartSizeMB)
                           .arg(MaxPartSizeMB));
    if (entries.outputFile.trimmed().isEmpty())
        throw AppError(QStringLiteral("Bitte eine Ausgabedatei angeben."));

    m_view.setOverallStatus(QStringLiteral("Starte Threads..."));
    m_view.setControlState(WindowState::Running);
    resetJobRun();
    m_job.PartList.clear();
    m_job.url = entries.url;
    m_job.PartSizeMB = partSize;

    // The probe only learns the size: the plan is made as soon as the body is announced, and
    // the connection is dropped there.
    prepareCredentials(CheckHTTP, entries);
    CheckHTTP.setProxy(QString(), 0);
    // Both results are reset before the request, because the plan step sets them while get() is
    // running.
    m_job.planMade = false;
    m_planError = nullptr;
    HttpRequest probe;
    probe.url = entries.url;
    CheckHTTP.get(probe, [](const char *, qsizetype) {});
    // The exchange empties the member, so the error is raised once and not kept for a later start.
    if (m_planError)
        std::rethrow_exception(std::exchange(m_planError, nullptr));

    m_job.NextPart = 0;
    m_job.FinishedParts = 0;
    prepareSlotClients(entries);
    createPartFolder(partFolderOf(entries.outputFile));

    // Still false here means that no plan was attempted: an attempt either sets the flag or leaves
    // an error, which was rethrown above.
    if (!m_job.planMade)
        throw AppError(QStringLiteral("Der Server hat eine leere Datei gemeldet; es gibt nichts "
                                      "herunterzuladen."));
}

void DownloadEngine::CheckHTTPWorkBegin(qint64 size) {
    CheckHTTP.disconnect();
    // Errors are carried out of the client's callback and raised once the probe has returned.
    try {
        const int count = partCountFor(size, m_job.PartSizeMB);
        m_job.PartCount = count;
        m_job.PartList = partNames(count);
        // WriteProjectFile() takes the part count from m_job, so the count must be stored first.
        // If writing fails, planMade stays false and the timer is not started.
        WriteProjectFile(0);
        m_job.planMade = true;
        ThreadTimer.start();
    } catch (...) {
        m_planError = std::current_exception();
    }
}

void DownloadEngine::prepareSlotClients(const JobEntries &entries) {
    // Entry i belongs to m_slots[i]: each slot gets its own proxy, while both share the
    // credentials.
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

// The entries are read from the view at each call and also decide where the file goes, while count
// and part size come from the job, whose size stays fixed when the setting changes.
void DownloadEngine::WriteProjectFile(int partsHandedOut) {
    ProjectFileData data;
    data.entries = m_view.entries();
    data.partsHandedOut = partsHandedOut;
    data.partCount = m_job.PartCount;
    data.partSizeMB = m_job.PartSizeMB;
    writeProjectFile(projectFileOf(data.entries.outputFile), data);
}
