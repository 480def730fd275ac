#pragma once

#include <QString>
#include <QThread>

class DownloadEngine;
struct DownloadSlot;

// How a part's transfer ended.
struct PartOutcome {
    bool ok = false;
    // False when fetching the part again cannot help (the server does not serve the range).
    bool retryable = true;
    QString error;
};

// The worker of one slot for one part: fetches the part's range into the part file, has the
// completion step run on the UI thread, then frees the slot. Frees itself when it ends.
class THTTPDownloader : public QThread {
    Q_OBJECT
public:
    THTTPDownloader(DownloadEngine &engine, DownloadSlot &slot, int partCount, qint64 partBytes);

protected:
    void run() override;

private:
    PartOutcome fetch();

    DownloadEngine &m_engine;
    DownloadSlot &m_slot;
    const int m_partCount;
    const qint64 m_partBytes;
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
