#include "engine/job/THTTPDownloader.h"

#include "engine/job/DownloadEngine.h"
#include "engine/job/DownloadSlot.h"
#include "engine/parts/PartResponseCheck.h"
#include "engine/http/HttpRequestError.h"

#include <exception>

THTTPDownloader::THTTPDownloader(DownloadEngine &engine, DownloadSlot &slot)
    : m_engine(engine), m_slot(slot) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void THTTPDownloader::run() {
    const PartOutcome outcome = fetch();
    m_engine.finishPart(m_slot, outcome);
    m_slot.release();
}

PartOutcome THTTPDownloader::fetch() {
    PartOutcome outcome;
    const PartExpectation &expected = m_slot.expected;
    try {
        HttpRequest request;
        request.url = m_engine.job().entries.url;
        request.userAgent = m_slot.userAgent.toUtf8();
        request.range = rangeText(expected.requested);
        PartAnswer answer;
        request.checkHead = [&answer, &expected](const HttpResponseHead &head) {
            answer = checkPartResponse(head, expected);
        };
        // A part file never grows beyond its range, whatever the server sends.
        if (expected.maxBodyBytes() >= 0)
            request.maxBodyBytes = expected.maxBodyBytes();
        PartFile &file = *m_slot.stream;
        qint64 received = 0;
        m_slot.client.get(request, [&file, &received](const char *data, qsizetype size) {
            file.write(data, size);
            received += size;
        });
        if (answer.bodyBytes >= 0 && received > answer.bodyBytes)
            throw PartMismatchError(
                QStringLiteral("Der Server sendet mehr als die angekündigten %1 Bytes")
                    .arg(answer.bodyBytes));
        if (answer.bodyBytes >= 0 && received < answer.bodyBytes)
            throw AppError(QStringLiteral("Der Server hat den Teil nach %1 von %2 Bytes beendet")
                               .arg(received)
                               .arg(answer.bodyBytes));
        // Only a part that is really on disk counts.
        file.close();
        outcome.ok = true;
        outcome.size = answer.size;
    } catch (const PartMismatchError &e) {
        outcome.retryable = false;
        outcome.error = e.message();
    } catch (const HttpRequestError &e) {
        // A server that sends more than the range cannot serve this plan.
        outcome.retryable = e.kind() != HttpRequestError::Kind::BodyOverrun;
        outcome.pathFault = e.kind() == HttpRequestError::Kind::Path;
        outcome.retryAfterSeconds = e.retryAfterSeconds();
        outcome.error = e.message();
        outcome.cause = e.cause();
    } catch (const AppError &e) {
        outcome.error = e.message();
    } catch (const std::exception &e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}
