#pragma once

#include "engine/job/PartOutcome.h"

#include <QString>
#include <QThread>
#include <functional>

struct DownloadSlot;

// The worker of one slot for one part: makes the part file, fetches the part's range into it,
// closes it and hands the one outcome to `done` (on this thread; it has the completion step run on
// the UI thread, which takes the slot back). Writes nothing of the slot but the part file and the
// count of bytes it received. Frees itself when it ends.
class THTTPDownloader : public QThread {
    Q_OBJECT
public:
    using Done = std::function<void(const PartOutcome &)>;
    // Asked at a head that brings the whole file instead of the range: whether this slot may
    // carry it (the first to ask does, and the other slot's transfer is dropped).
    using ClaimWholeFile = std::function<bool()>;

    // `partFile` is made by the worker: on a busy disk its creation may wait a while.
    THTTPDownloader(DownloadSlot &slot, QString url, QString partFile, ClaimWholeFile claimWhole,
                    Done done);

protected:
    void run() override;

private:
    PartOutcome fetch();
    PartOutcome fetchInto(class PartFile &file);
    PartOutcome failedRequest(const class HttpRequestError &e) const;

    // The slot's client and part file are this worker's while the part is in transfer; of the
    // rest of the slot it reads what the runner handed it.
    DownloadSlot &m_slot;
    const QString m_url;
    const QString m_partFile;
    const ClaimWholeFile m_claimWhole;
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
