#pragma once

#include "engine/disk/PartDigest.h"

#include "engine/disk/DiskRoom.h"
#include "engine/progress/NumberMask.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

// What a join works on.
struct JoinJob {
    QString partFolder;
    QString outputFile;
    int partCount = 0;
    qint64 partBytes = 0;
    // The resource's size when an answer told it, -1 when not: the output must have it.
    qint64 size = -1;
    // Parts an earlier, interrupted join already copied.
    int joinedParts = 0;
    // Makes the count of joined parts durable; called on the join's thread.
    std::function<void(int joinedParts)> recordJoined;
    // What each part held when it was complete, checked before it is joined.
    std::map<int, PartDigest> digests;
    NumberSeparators separators;
    FreeRoomSource freeRoom = freeRoomAt;
};

// How a join ended.
struct JoinOutcome {
    enum class Kind {
        Joined,       // the output is complete and in its place
        PartsMissing, // parts are missing or of a wrong length; nothing was copied, and a resume
                      // fetches them
        Failed,       // the join stopped with an error; what it still needs is on disk
        Damaged,      // part `damagedPart` on disk is not what it was: it is fetched again
    };
    Kind kind = Kind::Failed;
    QString text;
    // How far the join got, as its own records say: the parts its file holds.
    int joinedParts = 0;
    // With Damaged: the part (from 0).
    int damagedPart = -1;
};

// The join: the checks before it (every part there and of its length, room on the disk) and the
// join itself, all on a thread of its own, so that neither a large plan nor a large file holds
// the window. The outcome is handed to the UI thread.
class JoinRunner : public QObject {
    Q_OBJECT
public:
    explicit JoinRunner(QObject *parent = nullptr) : QObject(parent) {}
    // Cancels a join under way and waits for its thread.
    ~JoinRunner() override;

    // Starts the join; `done` runs on this object's thread once it has ended.
    void start(JoinJob job, std::function<void(const JoinOutcome &)> done);
    // The window closes: the join ends between two blocks, resumable.
    void cancel() { m_cancel.store(true); }

private:
    static JoinOutcome run(const JoinJob &job, const std::atomic<bool> &cancel);

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_cancel{false};
    // Written by the join's thread before it ends, read on the UI thread after.
    JoinOutcome m_outcome;
};
