#pragma once

#include "engine/disk/JobFile.h"
#include "engine/disk/JobLock.h"
#include "engine/disk/RecordWriter.h"
#include "engine/job/PlanState.h"
#include "engine/plan/DownloadJob.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The files of the one job: the lock on its part folder, the job file inside it and the project
// file beside the output. The order is always the same: the folder exists, the lock is taken,
// the owner is checked, and only then is anything written; the plan goes into both records
// together. Records, removals and the lock's release after a job run on the records' thread, in
// the order asked for, so that the window never waits for a disk that syncs and a plan of any
// size costs the UI thread nothing.
class JobFiles {
public:
    JobFiles() = default;
    // Waits for a removal under way.
    ~JobFiles();
    JobFiles(const JobFiles &) = delete;
    JobFiles &operator=(const JobFiles &) = delete;

    // Takes the part folder of `outputFile` for this job: makes it when it is missing, locks it,
    // then refuses a folder of another job (checkPartFolderOwner). Returns the folder's record,
    // if it has one. A refusal leaves nothing behind: the lock is released and a folder made here
    // is removed again, under the lock; a folder whose lock another program holds is never
    // touched, even when this call made it.
    std::optional<JobRecord> open(const QString &outputFile, const QString &url, int partSizeMB);
    // The start ended before a plan: the lock goes, and so does a folder open() made, as long as
    // nothing has been put into it.
    void abandon();
    // A stopped job is free for any program to resume.
    void releaseLock();
    bool lockHeld() const { return m_lock.held(); }

    // How a record's write ended, on the UI thread after the step that asked for it: the
    // error's message, or nothing when the record is on disk.
    using Recorded = RecordWriter::Done;

    // Parts that could not be put on disk, with the platform's error for the first: heard on
    // the UI thread after the record that left them out, before that record's `done`.
    using PartsLost = std::function<void(const std::vector<int> &partNumbers, const QString &)>;
    void onPartsLost(PartsLost lost) { m_partsLost = std::move(lost); }
    // Part `partNumber` is complete and closed, not yet durable: the next record puts it on disk
    // before it names it.
    void partComplete(int partNumber) { m_unsynced.push_back(partNumber); }
    // Parts complete since the last record was asked for: none is durable yet.
    bool partsUnsynced() const { return !m_unsynced.empty(); }
    // The plan as it stands (made, grown, resumed, a part complete, its resource better known):
    // both records, the job file first, written on the records' thread after every record asked
    // for before, and after the parts complete since the last one are on disk. A part that
    // cannot be put on disk is left out of the record, which is written all the same; `done`
    // then hears that error, else the record's.
    void record(const DownloadJob &job, const PlanState &state, Recorded done = {});
    // Every record asked for is on disk and its end was heard: the join may begin.
    bool recordsSettled() const { return m_writer.settled(); }
    // Waits until every record and removal asked for is on disk (the program ends).
    void flush() { m_writer.flush(); }
    // How the join records its progress from its own thread: the job file with the parts joined.
    std::function<void(int joinedParts)> joinRecorder(const DownloadJob &job,
                                                      const PlanState &state) const;

    // The join is through: the project file and the job file go, the lock is released and the
    // empty folder removed. Throws the platform's file error for a folder that cannot go (one
    // that holds files of someone else); the output is complete all the same.
    void finishJoin();
    // A new start of the same output found the file on the server changed: the parts of the
    // old job (up to `partCount`), its join's file and its job file go, on the records' thread,
    // before the new plan writes anything. The folder and the lock stay.
    void removeOldParts(int partCount);
    // The plan became one part: every other part file the folder holds goes, on a thread.
    void removePartsAfterFirst() { removePartsAfter(1); }
    // Part `partNumber`'s file goes, on the records' thread, after the records asked for before.
    void removePart(int partNumber);
    // The plan has `partCount` parts: files of parts it no longer has (it became shorter, or one
    // part) go, on the records' thread, after the records asked for before.
    void removePartsAfter(int partCount);

private:
    // Rounds of making and locking the folder while others remove it under our hands.
    static constexpr int MaxOpenRounds = 8;

    void requireOpen() const;

    QString m_outputFile;
    QString m_partFolder;
    JobLock m_lock;
    bool m_open = false;
    // open() made the folder: a start that fails removes it again.
    bool m_madeFolder = false;
    // Parts complete and closed since the last record, to be put on disk by the next one.
    std::vector<int> m_unsynced;
    PartsLost m_partsLost;
    // Parts whose sync failed and that have not been put on disk since: no later record names
    // them, also one asked for before the failure was heard. The records' thread's alone.
    std::shared_ptr<std::set<int>> m_notOnDisk = std::make_shared<std::set<int>>();
    // Writes the records, removes parts and gives the lock up, in the order asked for, off the
    // UI thread.
    RecordWriter m_writer;
};
