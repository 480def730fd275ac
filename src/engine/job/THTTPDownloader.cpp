#include "engine/job/THTTPDownloader.h"

#include "engine/http/HttpRequestError.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/WholeFileClaim.h"
#include "engine/plan/PartResponseCheck.h"

#include <exception>

namespace {

// A failure of the part file itself, not of the transfer: the disk is full, say.
class PartFileError : public AppError {
public:
    using AppError::AppError;
};

void writeToPart(PartFile &file, const char *data, qsizetype size) {
    try {
        file.write(data, size);
    } catch (const AppError &e) {
        throw PartFileError(e.message());
    }
}

void closePart(PartFile &file) {
    try {
        file.close();
    } catch (const AppError &e) {
        throw PartFileError(e.message());
    }
}

// Answers that say the resource is not to be had this way, whichever path asks.
bool refusesResource(int status) {
    return status == 401 || status == 403 || status == 404 || status == 410 || status == 416;
}

} // namespace

THTTPDownloader::THTTPDownloader(DownloadSlot &slot, QString url, WholeFileClaim &whole, Done done)
    : m_slot(slot), m_url(std::move(url)), m_whole(whole), m_done(std::move(done)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void THTTPDownloader::run() {
    const PartOutcome outcome = fetch();
    m_done(outcome);
    m_slot.release();
}

PartOutcome THTTPDownloader::fetch() {
    PartOutcome outcome;
    const PartExpectation &expected = m_slot.expected;
    try {
        HttpRequest request;
        request.url = m_url;
        request.userAgent = m_slot.userAgent.toUtf8();
        request.range = rangeText(expected.requested);
        PartAnswer answer;
        // The body's limit follows from the head: the range that came back, or the whole resource.
        request.checkHead = [this, &answer, &expected](const HttpResponseHead &head) {
            answer = checkPartResponse(head, expected);
            m_slot.carriesWhole.store(answer.wholeResource);
            // The whole file comes over one slot only: the first such head takes it, and the
            // other slot's transfer is dropped at once rather than fetching the file twice.
            if (answer.wholeResource && expected.partCount > 1 && !m_whole.claim(m_slot)) {
                m_slot.abandoned.store(true);
                m_slot.client.disconnect();
                return std::optional<qint64>(0);
            }
            return answer.bodyLimit();
        };
        PartFile &file = *m_slot.stream;
        qint64 received = 0;
        m_slot.client.get(request, [this, &file, &received](const char *data, qsizetype size) {
            if (m_slot.abandoned.load()) {
                m_slot.client.disconnect();
                return;
            }
            writeToPart(file, data, size);
            received += size;
            m_slot.bytesReceived.fetch_add(size);
        });
        if (m_slot.abandoned.load())
            throw AppError(QStringLiteral("Der Teil wird nicht mehr gebraucht"));
        if (answer.bodyBytes >= 0 && received > answer.bodyBytes)
            throw PartMismatchError(
                QStringLiteral("Der Server sendet mehr als die angekündigten %1 Bytes")
                    .arg(answer.bodyBytes));
        if (answer.bodyBytes >= 0 && received < answer.bodyBytes)
            throw AppError(QStringLiteral("Der Server hat den Teil nach %1 von %2 Bytes beendet")
                               .arg(received)
                               .arg(answer.bodyBytes));
        // Only a part that is really on disk counts.
        closePart(file);
        outcome.ok = true;
        outcome.size = answer.size;
        outcome.identity = answer.identity;
        outcome.wholeResource = answer.wholeResource;
        outcome.extent = answer.extent;
        outcome.lastByte = expected.requested.first + received - 1;
    } catch (const PartFileError &e) {
        outcome.stopReason = StopReason::FileError;
        outcome.error = e.message();
    } catch (const DifferingAnswerError &e) {
        outcome.pathFault = true;
        outcome.differs = e.discrepancies();
        outcome.differsDetail = e.detail();
        outcome.error = e.message();
        outcome.cause = QStringLiteral("Antwort weicht ab: %1").arg(e.detail());
    } catch (const PartMismatchError &e) {
        outcome.stopReason = StopReason::RangesRefused;
        outcome.error = e.message();
    } catch (const HttpRequestError &e) {
        using Kind = HttpRequestError::Kind;
        // A server that sends more than the range cannot serve this plan.
        if (e.kind() == Kind::BodyOverrun)
            outcome.stopReason = StopReason::RangesRefused;
        outcome.pathFault = e.kind() == Kind::Path;
        outcome.refused = e.kind() == Kind::Status && refusesResource(e.status());
        outcome.status = e.status();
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
