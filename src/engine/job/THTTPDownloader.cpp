#include "engine/job/THTTPDownloader.h"

#include "engine/disk/PartFile.h"
#include "engine/disk/PartFolder.h"
#include "engine/http/ContentRange.h"
#include "engine/http/HttpRequestError.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/SlotTrace.h"
#include "engine/plan/PartResponseCheck.h"

#include <QFileInfo>
#include <exception>
#include <optional>

namespace {

// A failure of the part file itself, not of the transfer: the disk is full, say.
class PartFileError : public AppError {
public:
    using AppError::AppError;
};

template <typename Step> void onPartFile(Step step) {
    try {
        step();
    } catch (const AppError &e) {
        throw PartFileError(e.message());
    }
}

// Answers that say the resource is not to be had this way, whichever path asks.
bool refusesResource(int status) {
    return status == 401 || status == 403 || status == 404 || status == 410;
}

} // namespace

THTTPDownloader::THTTPDownloader(DownloadSlot &slot, QString url, QString partFile,
                                 ClaimWholeFile claimWhole, Done done)
    : m_slot(slot), m_url(std::move(url)), m_partFile(std::move(partFile)),
      m_claimWhole(std::move(claimWhole)), m_done(std::move(done)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void THTTPDownloader::run() {
    m_done(fetch());
}

PartOutcome THTTPDownloader::fetch() {
    std::optional<PartFile> file;
    try {
        file.emplace(m_partFile);
    } catch (const AppError &e) {
        // Without its file the part cannot be fetched; the job stops where it is.
        const QString folder = QFileInfo(m_partFile).path();
        bool folderThere = false;
        try {
            folderThere = partFolderExists(folder);
        } catch (const AppError &) {
        }
        return PartEnding::StopsJob{folderThere ? StopReason::FileError : StopReason::PartsLost,
                                    e.message(), true};
    }
    // The part file is closed, or gone with its half, before the slot is handed back.
    return fetchInto(*file);
}

PartOutcome THTTPDownloader::fetchInto(PartFile &file) {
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
            // The whole file comes over one slot only: the first such head takes it, and the
            // other slot's transfer is dropped at once rather than fetching the file twice.
            if (answer.wholeResource && !m_claimWhole()) {
                m_slot.client.disconnect();
                return std::optional<qint64>(0);
            }
            return answer.bodyLimit();
        };
        qint64 received = 0;
        m_slot.client.get(request, [this, &file, &received](const char *data, qsizetype size) {
            if (m_slot.abandoned.load()) {
                m_slot.client.disconnect();
                return;
            }
            onPartFile([&] { file.write(data, size); });
            received += size;
            m_slot.bytesReceived.fetch_add(size);
        });
        SlotTrace::note(m_slot.number, SlotTrace::Moment::LastByteWritten);
        if (m_slot.abandoned.load())
            return PartEnding::Dropped{};
        if (answer.bodyBytes >= 0 && received > answer.bodyBytes)
            return PartEnding::StopsJob{
                StopReason::RangesRefused,
                QStringLiteral("Der Server sendet mehr als die angekündigten %1 Bytes")
                    .arg(answer.bodyBytes)};
        if (answer.bodyBytes >= 0 && received < answer.bodyBytes) {
            const QString error = QStringLiteral("Der Server hat den Teil nach %1 von %2 Bytes "
                                                 "beendet")
                                      .arg(received)
                                      .arg(answer.bodyBytes);
            return PartEnding::Broken{error, error};
        }
        // Only a part that is really on disk counts.
        onPartFile([&] { file.close(); });
        return PartEnding::Done{answer.identity, answer.wholeResource, answer.extent,
                                expected.requested.first + received - 1, file.digest()};
    } catch (const PartFileError &e) {
        return PartEnding::StopsJob{StopReason::FileError, e.message()};
    } catch (const DifferingAnswerError &e) {
        return PartEnding::Differs{e.mismatch()};
    } catch (const PartMismatchError &e) {
        return PartEnding::StopsJob{StopReason::RangesRefused, e.message()};
    } catch (const HttpRequestError &e) {
        return failedRequest(e);
    } catch (const AppError &e) {
        return PartEnding::Broken{e.message(), e.message()};
    } catch (const std::exception &e) {
        const QString error = QString::fromLocal8Bit(e.what());
        return PartEnding::Broken{error, error};
    }
}

PartOutcome THTTPDownloader::failedRequest(const HttpRequestError &e) const {
    using Kind = HttpRequestError::Kind;
    switch (e.kind()) {
    case Kind::Path:
        return PartEnding::PathFailed{e.cause(), e.retryAfterSeconds(), e.unreadable()};
    case Kind::BodyOverrun:
        // A server that sends more than the range cannot serve this plan.
        return PartEnding::StopsJob{StopReason::RangesRefused, e.message()};
    // An abort of a part that the plan dropped counts for nothing: the completion step sees
    // that the slot was abandoned, whatever comes back.
    case Kind::Aborted:
    case Kind::Transfer:
        return PartEnding::Broken{e.message(), e.cause()};
    case Kind::Status:
        break;
    }
    if (e.status() == 416) {
        const qint64 known = m_slot.expected.knownSize();
        const auto named = parseUnsatisfiedRange(e.contentRange());
        // Without a size, a 416 says where the resource ends, as one answer's word. With one, a
        // 416 that names another size says the file changed, as evidence for a look to judge.
        if (known < 0)
            return PartEnding::PastEnd{named.value_or(-1), e.message()};
        if (named && *named != known)
            return PartEnding::Differs{
                IdentityMismatch::ofSize(IdentityMismatch::sizeDetailOf416(*named, known))};
        return PartEnding::Refused{e.status(), e.message()};
    }
    if (refusesResource(e.status()))
        return PartEnding::Refused{e.status(), e.message()};
    return PartEnding::Broken{e.message(), e.cause()};
}
