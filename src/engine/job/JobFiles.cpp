#include "engine/job/JobFiles.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "engine/disk/PartFolder.h"
#include "engine/plan/EntryCheck.h"
#include "engine/plan/PartPlan.h"
#include "storage/ProjectFile.h"

#include <QFile>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace {

bool removeFolderLevel(const QString &folder) {
    return ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

// A folder this job made and holds the lock of: only its own job file can be in it.
void removeMadeFolder(const QString &folder) {
    removeJobFile(folder);
    removeFolderLevel(folder);
}

JobRecord recordOf(const DownloadJob &job, const PlanState &state) {
    JobRecord record;
    record.outputFile = recordedOutputOf(job.entries.outputFile);
    record.url = job.entries.url;
    record.partSizeMB = job.PartSizeMB;
    record.partCount = state.partCount;
    record.identity = job.identity;
    record.joinedParts = job.joinedParts;
    record.complete = state.complete;
    record.accepted = state.accepted;
    return record;
}

ProjectFileData projectDataOf(const DownloadJob &job, const PlanState &state) {
    ProjectFileData data;
    data.entries = job.entries;
    data.partsHandedOut = state.firstIncomplete;
    data.partCount = state.partCount;
    data.partSizeMB = job.PartSizeMB;
    return data;
}

} // namespace

JobFiles::~JobFiles() {
    // The last records outlive the program.
    m_writer.flush();
}

std::optional<JobRecord> JobFiles::open(const QString &outputFile, const QString &url,
                                        int partSizeMB) {
    // What an earlier job of this program asked for is done before the folder is looked at.
    m_writer.flush();
    const QString folder = partFolderOf(outputFile);
    // A folder is removed only by the holder of its lock, while it holds it (a start that ends
    // before a plan, the end of a join). Whoever opened it just before finds its lock stale and
    // makes the folder anew; a few rounds of that are all that a race can cost.
    for (int round = 1;; ++round) {
        const bool made = createPartFolder(folder);
        JobLock lock;
        try {
            lock = JobLock(folder);
        } catch (const AppError &) {
            // Refused (another program holds it) or gone meanwhile: either way not ours to
            // remove, even when this call made it.
            if (round < MaxOpenRounds && !partFolderExists(folder))
                continue;
            throw;
        }
        if (lock.stale() && round < MaxOpenRounds)
            continue;
        try {
            // The lock before the owner check: a second program that reads the job file while
            // the first writes it would otherwise take a half-made job for its own.
            auto record = checkPartFolderOwner(folder, outputFile, url, partSizeMB);
            m_lock = std::move(lock);
            // What an earlier job of this program could not put on disk is no concern of this one.
            m_notOnDisk = std::make_shared<std::set<int>>();
            m_outputFile = outputFile;
            m_partFolder = folder;
            m_open = true;
            m_madeFolder = made;
            return record;
        } catch (...) {
            if (made && lock.held())
                removeMadeFolder(folder);
            throw;
        }
    }
}

void JobFiles::abandon() {
    m_writer.flush();
    m_open = false;
    // A folder made for this start goes with its job file, if a failed record left one, under
    // the lock (taken again if the phase let it go; a program that took it meanwhile keeps the
    // folder); anything else in it is not ours to judge, and keeps it.
    if (std::exchange(m_madeFolder, false)) {
        try {
            if (!m_lock.held())
                m_lock = JobLock(m_partFolder);
            // Not stale: held, or a file system without locks, where nobody holds one.
            if (!m_lock.stale())
                removeMadeFolder(m_partFolder);
        } catch (const AppError &) {
            // Someone else's now.
        }
    }
    m_lock.release();
}

void JobFiles::releaseLock() {
    m_open = false;
    // Given up once the records asked for before are on disk: until then the folder is ours.
    auto lock = std::make_shared<JobLock>(std::move(m_lock));
    m_writer.write([lock] { lock->release(); });
}

void JobFiles::requireOpen() const {
    // Nothing is written for a job that does not hold its folder: another program may.
    if (!m_open)
        throw AppError(QStringLiteral("Der Teileordner %1 ist nicht für diesen Download "
                                      "reserviert; es wird nichts geschrieben")
                           .arg(m_partFolder));
}

void JobFiles::partComplete(int partNumber, const PartDigest &digest) {
    requireOpen();
    // A record of a part that is not on disk could outlive a crash that lost the part's bytes:
    // the part goes on disk first, then its line.
    m_writer.write(
        [folder = m_partFolder, partNumber, digest, notOnDisk = m_notOnDisk] {
            const SyncFailures failed = syncParts(folder, {partNumber});
            if (!failed.parts.empty()) {
                notOnDisk->insert(partNumber);
                throw AppError(failed.error);
            }
            notOnDisk->erase(partNumber);
            appendCompletePart(folder, partNumber - 1, digest);
        },
        [this, partNumber](const std::optional<QString> &error) {
            if (error && m_partsLost)
                m_partsLost({partNumber}, *error);
        });
}

void JobFiles::record(const DownloadJob &job, const PlanState &state, Recorded done) {
    requireOpen();
    // The job file first: a project file never describes a plan its folder does not know.
    m_writer.write(
        [folder = m_partFolder, record = recordOf(job, state),
         projectFile = projectFileOf(job.entries.outputFile), data = projectDataOf(job, state),
         notOnDisk = m_notOnDisk]() mutable {
            // A record names only parts that are on disk, also one asked for before a part's
            // failure was heard.
            for (const int number : *notOnDisk) {
                record.complete->erase(number - 1);
                data.partsHandedOut = std::min(data.partsHandedOut, number - 1);
            }
            writeJobFile(folder, record);
            writeProjectFile(projectFile, data);
        },
        std::move(done));
}

std::function<void(int)> JobFiles::joinRecorder(const DownloadJob &job,
                                                const PlanState &state) const {
    requireOpen();
    return [folder = m_partFolder, record = recordOf(job, state)](int joined) mutable {
        record.joinedParts = joined;
        writeJobFile(folder, record);
    };
}

void JobFiles::finishJoin() {
    requireOpen();
    m_writer.flush();
    deleteProjectFile(projectFileOf(m_outputFile));
    removeJobFile(m_partFolder);
    m_open = false;
    // Removed while the lock holds: a program that opened the folder meanwhile finds its lock
    // stale and makes a folder of its own.
    const int err = removeFolderLevel(m_partFolder) ? 0 : errno;
    m_lock.release();
    if (err)
        throwFileError(err);
}

void JobFiles::removeOldParts(int partCount) {
    requireOpen();
    // The parts "1" to `partCount`, the join's file and the job file; the folder stays, and so
    // does anything of anyone else in it. A part left behind is replaced by the next download.
    m_writer.write([folder = m_partFolder, partCount] {
        removePartFiles(folder, 1, partCount, true);
        removeJobFile(folder);
    });
}

void JobFiles::removePartsAfter(int partCount) {
    m_writer.write([folder = m_partFolder, partCount] {
        removePartFiles(folder, partCount + 1, std::numeric_limits<int>::max());
    });
}

void JobFiles::removePart(int partNumber) {
    m_writer.write(
        [folder = m_partFolder, partNumber] { removePartFiles(folder, partNumber, partNumber); });
}
