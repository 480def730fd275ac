#include "engine/evidence/FreshLook.h"

#include "engine/http/ContentRange.h"
#include "engine/http/HttpClient.h"

#include <QScopeGuard>
#include <algorithm>

namespace {

// Whether an answer that fits `recorded` says by its validators alone that it is the recorded
// resource: a validator that both sides have and that never flipped.
bool validatorTells(const ResourceIdentity &recorded, const ResourceIdentity &seen,
                    const AcceptedValidators &accepted) {
    return (accepted.etags.isEmpty() && !recorded.etag.isEmpty() && !seen.etag.isEmpty()) ||
           (accepted.lastModified.isEmpty() && !recorded.lastModified.isEmpty() &&
            !seen.lastModified.isEmpty());
}

} // namespace

FreshLook::FreshLook(HttpClient &client, QString url, QByteArray userAgent)
    : m_client(client), m_url(std::move(url)), m_userAgent(std::move(userAgent)) {}

std::optional<FreshLook::Failure>
FreshLook::fetch(const HttpRequest &request,
                 const std::function<void(const char *, qsizetype)> &sink) const {
    // The look is no part's transfer: the slot's progress line must not show it.
    const auto workBegin = std::exchange(m_client.onWorkBegin, nullptr);
    const auto work = std::exchange(m_client.onWork, nullptr);
    const auto restore = qScopeGuard([&] {
        m_client.onWorkBegin = workBegin;
        m_client.onWork = work;
    });
    try {
        m_client.get(request, sink);
    } catch (const AppError &e) {
        Failure failure;
        failure.reason = e.message();
        if (const auto *error = dynamic_cast<const HttpRequestError *>(&e)) {
            failure.reason = error->cause();
            if (error->kind() == HttpRequestError::Kind::Status) {
                failure.status = error->status();
                failure.contentRange = error->contentRange();
            }
        }
        return failure;
    }
    return std::nullopt;
}

FreshLook::Result FreshLook::look(const ResourceIdentity &recorded, const ByteSample &sample,
                                  const AcceptedValidators &accepted) const {
    Result result;
    QByteArray onDisk;
    try {
        onDisk = sample.read();
    } catch (const AppError &e) {
        result.reason = e.message();
        return result;
    }

    HttpRequest request;
    request.url = m_url;
    request.userAgent = m_userAgent;
    request.range = rangeText(sample.range());
    // Where the sample starts in the body: 0 for the range asked for, its place in the resource
    // for a whole resource. -1: the body does not reach it (or is not looked at).
    qint64 skip = -1;
    bool whole = false;
    QString unusable;
    // The range came back short at the file's end, which lies inside the bytes on disk.
    qint64 endsInside = -1;
    request.checkHead = [&](const HttpResponseHead &head) -> std::optional<qint64> {
        result.seen = ResourceIdentity::of(head);
        const QByteArray encoding = head.contentEncoding.trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity") {
            unusable = QStringLiteral("Antwort in der Kodierung \"%1\"")
                           .arg(QString::fromLatin1(encoding));
        } else if (head.status == 206) {
            const auto range = parseContentRange(head.contentRange);
            if (range && range->first == sample.range().first &&
                range->last == sample.range().last) {
                skip = 0;
                return sample.length;
            }
            if (range && range->first == sample.range().first &&
                range->last < sample.range().last && range->completeLength == range->last + 1)
                endsInside = range->completeLength;
            unusable = QStringLiteral("Antwort mit dem Teilbereich \"%1\" statt %2")
                           .arg(QString::fromLatin1(head.contentRange), request.range);
        } else {
            // A 200 may be the whole resource, or a page of a proxy: only its bytes tell.
            whole = true;
            if (sample.first + sample.length <= MaxWholeBodyPrefix) {
                skip = sample.first;
                return std::nullopt;
            }
            unusable = QStringLiteral("Antwort \"%1\" ohne Teilbereich, die Stichprobe liegt "
                                      "zu weit hinten")
                           .arg(QString::fromLatin1(head.statusLine));
        }
        m_client.disconnect();
        return 0;
    };
    QByteArray received;
    qint64 position = 0;
    const auto sink = [&](const char *data, qsizetype size) {
        // Only the sample's bytes are kept; the rest of a whole resource passes by.
        const qint64 from = std::max<qint64>(skip - position, 0);
        const qint64 to = std::min<qint64>(size, skip + sample.length - position);
        if (from < to)
            received.append(data + from, to - from);
        position += size;
        if (received.size() >= sample.length)
            m_client.disconnect();
    };
    if (const auto failure = fetch(request, sink)) {
        if (failure->status == 416) {
            // The server no longer has bytes the job holds: the file is shorter than it was.
            const qint64 named = parseUnsatisfiedRange(failure->contentRange).value_or(-1);
            result.verdict = Verdict::Changed;
            result.differs = Discrepancy::Size;
            result.seen.size = named;
            // A 416 that names the recorded size itself contradicts itself: it is told as what
            // it is, not as a size that differs from itself.
            const bool otherSize = named >= 0 && recorded.size >= 0 && named != recorded.size;
            result.reason = otherSize ? IdentityMismatch::sizeDetailOf416(named, recorded.size)
                                      : QStringLiteral("416 für die schon geladenen Bytes %1-%2%3")
                                            .arg(sample.range().first)
                                            .arg(sample.range().last)
                                            .arg(named >= 0 ? QStringLiteral(" einer Datei von %1 "
                                                                             "Bytes")
                                                                  .arg(named)
                                                            : QString());
            return result;
        }
        result.reason = failure->reason;
        return result;
    }
    if (endsInside >= 0) {
        // The server says the file ends before bytes the job holds: it is shorter than it was.
        result.verdict = Verdict::Changed;
        result.differs = Discrepancy::Size;
        result.seen.size = endsInside;
        result.reason = recorded.size >= 0
                            ? IdentityMismatch::sizeDetail(endsInside, recorded.size)
                            : QStringLiteral("die Datei endet nach %1 Bytes, die fertigen Teile "
                                             "reichen bis Byte %2")
                                  .arg(endsInside)
                                  .arg(sample.range().last);
        return result;
    }
    if (!unusable.isEmpty()) {
        result.reason = unusable;
        return result;
    }

    const bool bytesComplete = skip >= 0 && received.size() == sample.length;
    if (whole && !bytesComplete) {
        result.reason = QStringLiteral("Antwort ohne Teilbereich, die die Stichprobe nicht "
                                       "enthält (%1 von %2 Bytes)")
                            .arg(received.size())
                            .arg(sample.length);
        return result;
    }
    IdentityMismatch found =
        recorded.mismatchIn(result.seen, accepted).value_or(IdentityMismatch{});
    if (bytesComplete) {
        result.bytesCompared = true;
        result.bytesAgree = received == onDisk;
        if (!result.bytesAgree) {
            if (!found.what)
                found.detail = QStringLiteral("die Bytes %1-%2 sind anders als die schon geladenen")
                                   .arg(sample.range().first)
                                   .arg(sample.range().last);
            found.what |= Discrepancy::Body;
        }
    }
    if (found.what) {
        result.verdict = Verdict::Changed;
        result.differs = found.what;
        result.reason = found.detail;
    } else if (result.bytesAgree || validatorTells(recorded, result.seen, accepted)) {
        result.verdict = Verdict::Same;
    } else {
        result.reason = QStringLiteral("zu wenige Bytes für die Stichprobe (%1 von %2)")
                            .arg(received.size())
                            .arg(sample.length);
    }
    return result;
}

FreshLook::EndResult FreshLook::endAt(qint64 byte) const {
    EndResult result;
    HttpRequest request;
    request.url = m_url;
    request.userAgent = m_userAgent;
    const qint64 first = std::max<qint64>(byte - 1, 0);
    request.range = rangeText({first, byte});
    request.checkHead = [&](const HttpResponseHead &head) -> std::optional<qint64> {
        const auto range = parseContentRange(head.contentRange);
        if (head.status == 206 && range && range->first == first && range->last == byte) {
            result.kind = EndResult::Kind::Present;
        } else if (head.status == 206 && range && range->first == first && first < byte &&
                   range->last == first) {
            result.kind = EndResult::Kind::PastEnd;
        } else {
            result.reason = QStringLiteral("Antwort \"%1\" auf die Frage nach Byte %2")
                                .arg(QString::fromLatin1(head.statusLine))
                                .arg(byte);
        }
        m_client.disconnect();
        return 0;
    };
    if (const auto failure = fetch(request, {})) {
        if (failure->status == 416) {
            result.kind = first < byte ? EndResult::Kind::EndsBefore : EndResult::Kind::PastEnd;
            return result;
        }
        result.reason = failure->reason;
    }
    return result;
}
