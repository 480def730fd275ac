#include "engine/THTTPDownloader.h"

#include "engine/DownloadEngine.h"
#include "engine/DownloadSlot.h"
#include "engine/PartResponseCheck.h"

#include <exception>

THTTPDownloader::THTTPDownloader(DownloadEngine &engine, DownloadSlot &slot, int partCount,
                                 qint64 partBytes)
    : m_engine(engine), m_slot(slot), m_partCount(partCount), m_partBytes(partBytes) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void THTTPDownloader::run() {
    const PartOutcome outcome = fetch();
    m_engine.finishPart(m_slot, outcome);
    m_slot.release();
}

PartOutcome THTTPDownloader::fetch() {
    PartOutcome outcome;
    try {
        m_slot.client.onResponseHead = [this](const HttpResponseHead &head) {
            checkPartResponse(head, m_slot.range, m_partCount, m_partBytes);
        };
        PartFile &file = *m_slot.stream;
        m_slot.client.get(m_engine.job().url,
                          [&file](const char *data, qsizetype size) { file.write(data, size); });
        file.close();
        outcome.ok = true;
    } catch (const PartMismatchError &e) {
        outcome.retryable = false;
        outcome.error = e.message();
    } catch (const AppError &e) {
        outcome.error = e.message();
    } catch (const std::exception &e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}
