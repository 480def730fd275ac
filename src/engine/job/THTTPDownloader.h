#pragma once

#include "engine/job/JobPhase.h"
#include "engine/plan/PartResponseCheck.h"
#include "engine/plan/ResourceIdentity.h"

#include <QString>
#include <QThread>
#include <functional>
#include <optional>

class WholeFileClaim;
struct DownloadSlot;

// How a part's transfer ended.
struct PartOutcome {
    bool ok = false;
    // Set when fetching the part again cannot help: the job stops for this reason at once.
    std::optional<StopReason> stopReason;
    // The way to the server failed rather than the resource: the slot's path rests.
    bool pathFault = false;
    // The answer refused the resource (404, 410, 416, 401, 403).
    bool refused = false;
    // The answer's status when the request failed with one (a 416 past the end of a resource
    // whose size nobody told, say), 0 otherwise.
    int status = 0;
    // The server asked for a pause of this many seconds (503 or 429 with Retry-After).
    std::optional<int> retryAfterSeconds;
    QString error;
    // The failure in a few words, for the slot's line while its path rests.
    QString cause;
    // The resource's size as the answer told it, -1 when it did not.
    qint64 size = -1;
    // What the answer told of the resource.
    ResourceIdentity identity;
    // The answer was the whole resource, not the part's range.
    bool wholeResource = false;
    // For a plan without a known size: whether the range came back whole or short.
    RangeExtent extent = RangeExtent::Known;
    // The last byte of the resource that the part's file now holds (a 206's end).
    qint64 lastByte = -1;
    // The answer did not fit the resource the job recorded: evidence of a change, not proof.
    // The part failed on this path (pathFault), nothing of the answer was written, and only a
    // fresh look at the resource can tell whether it changed. What differed, and the first
    // difference in a few German words.
    Discrepancies differs;
    QString differsDetail;
};

// The worker of one slot for one part: fetches the part's range into the part file, hands the
// outcome to `done` (on this thread; it has the completion step run on the UI thread), then
// frees the slot. Frees itself when it ends.
class THTTPDownloader : public QThread {
    Q_OBJECT
public:
    using Done = std::function<void(const PartOutcome &)>;

    THTTPDownloader(DownloadSlot &slot, QString url, WholeFileClaim &whole, Done done);

protected:
    void run() override;

private:
    PartOutcome fetch();

    DownloadSlot &m_slot;
    const QString m_url;
    // Which slot carries the whole file when the server sends no ranges.
    WholeFileClaim &m_whole;
    const Done m_done;
};

// The two slots run the same code; the classes only name which slot they serve.
class THTTPDownloader1 final : public THTTPDownloader {
    Q_OBJECT
public:
    using THTTPDownloader::THTTPDownloader;
};

class THTTPDownloader2 final : public THTTPDownloader {
    Q_OBJECT
public:
    using THTTPDownloader::THTTPDownloader;
};
