/*
 * Runs the transfer of one part on its own thread and turns whatever happens into a PartOutcome.
 * run() calls fetch(), hands the outcome to the engine and then releases the slot, in that order.
 * fetch() builds the request from the job and the slot and streams the body into the slot's part
 * file.
 */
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
    // Last, because the completion step still reads the slot, such as its part index.
    m_slot.release();
}

PartOutcome THTTPDownloader::fetch() {
    PartOutcome outcome;
    try {
        HttpRequest request;
        request.url = m_engine.job().url;
        request.userAgent = m_slot.userAgent.toUtf8();
        request.range = rangeText(m_slot.range);
        request.checkHead = [range = m_slot.range, partCount = m_partCount,
                             partBytes = m_partBytes](const HttpResponseHead &head) {
            checkPartResponse(head, range, partCount, partBytes);
        };
        // A part file never grows beyond its range, whatever the server sends.
        request.maxBodyBytes = m_slot.range.last - m_slot.range.first + 1;
        PartFile &file = *m_slot.stream;
        m_slot.client.get(request,
                          [&file](const char *data, qsizetype size) { file.write(data, size); });
        outcome.ok = true;
    } catch (const PartMismatchError &e) {
        // This handler must stand before the one for AppError, its base class, or a mismatch would
        // stay retryable.
        outcome.retryable = false;
        outcome.error = e.message();
    } catch (const AppError &e) {
        outcome.error = e.message();
    } catch (const std::exception &e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}
