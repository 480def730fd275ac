#include "engine/plan/PartResponseCheck.h"

#include "engine/http/ContentRange.h"
#include "engine/http/HttpResponseHead.h"

#include <algorithm>

namespace {

// What of an answer does not fit the recorded resource. Everything is gathered before the
// verdict, so that the job learns every validator that differed, not only the first.
class Differences {
public:
    void add(const IdentityMismatch &mismatch) {
        note(mismatch.what, mismatch.detail, ResourceIdentity::changedMessage(mismatch.detail));
        // The validators the answer carried, for the trust in them.
        if (!mismatch.etag.isEmpty())
            m_mismatch.etag = mismatch.etag;
        if (!mismatch.lastModified.isEmpty())
            m_mismatch.lastModified = mismatch.lastModified;
    }
    void note(Discrepancies what, const QString &detail, const QString &message) {
        if (!m_mismatch.what) {
            m_mismatch.detail = detail;
            m_message = message;
        }
        m_mismatch.what |= what;
    }
    void throwIfAny() const {
        if (m_mismatch.what)
            throw DifferingAnswerError(m_mismatch, m_message);
    }

private:
    IdentityMismatch m_mismatch;
    QString m_message;
};

// A body in an encoding of its own is not the resource's bytes, whatever its length.
void checkEncoding(const HttpResponseHead &head, Differences &differences) {
    const QByteArray encoding = head.contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return;
    const QString detail =
        QStringLiteral("Inhalt in der Kodierung \"%1\"").arg(QString::fromLatin1(encoding));
    differences.note(
        Discrepancy::Body, detail,
        QStringLiteral("Die Antwort des Servers ist nicht die Datei selbst (%1)").arg(detail));
}

// A size the plan can hold: the known one, or one that needs exactly the planned parts.
void checkSize(qint64 size, const PartExpectation &expected, Differences &differences) {
    const qint64 known = expected.knownSize();
    if (known >= 0) {
        if (size != known)
            differences.add(IdentityMismatch::ofSize(IdentityMismatch::sizeDetail(size, known)));
        return;
    }
    if (expected.mayGrow())
        return;
    if (size <= qint64(expected.partCount - 1) * expected.partBytes ||
        size > qint64(expected.partCount) * expected.partBytes)
        differences.note(
            Discrepancy::Size,
            QStringLiteral("Größe %1 Bytes passt nicht zu %2 Teilen")
                .arg(size)
                .arg(expected.partCount),
            QStringLiteral("Die Datei auf dem Server ist %1 Bytes groß und passt nicht zum "
                           "Teileplan von %2 Teilen")
                .arg(size)
                .arg(expected.partCount));
}

PartAnswer checkWholeResource(const HttpResponseHead &head, const ResourceIdentity &seen,
                              const PartExpectation &expected, Differences &differences) {
    const qint64 known = expected.knownSize();
    // A server without ranges answers every part with the whole resource. That stands in for a
    // plan of several parts only when it is the resource of the size the plan was made for; a
    // body of any other length, or of a length not told, may be anything (an error page of a
    // proxy, another file).
    const bool standsForPlan =
        expected.partCount == 1 || (known >= 0 && head.contentLength == known);
    if (!standsForPlan) {
        const QString length = head.contentLength
                                   ? QStringLiteral("%1 Bytes").arg(*head.contentLength)
                                   : QStringLiteral("ohne Längenangabe");
        const QString detail =
            known >= 0 ? QStringLiteral("Antwort \"%1\" mit %2 statt %3 Bytes")
                             .arg(QString::fromLatin1(head.statusLine), length)
                             .arg(known)
                       : QStringLiteral("Antwort \"%1\" %2 auf eine Teilanfrage, Größe unbekannt")
                             .arg(QString::fromLatin1(head.statusLine), length);
        differences.note(Discrepancy::Body, detail,
                         QStringLiteral("Der Server liefert keine Teilbereiche (Antwort \"%1\")")
                             .arg(QString::fromLatin1(head.statusLine)));
    }
    PartAnswer answer;
    answer.wholeResource = true;
    answer.identity = seen;
    if (head.contentLength) {
        // A body that cannot stand for the plan tells nothing of the resource's size.
        if (standsForPlan)
            checkSize(*head.contentLength, expected, differences);
        answer.bodyBytes = *head.contentLength;
    } else {
        answer.bodyBytes = known;
    }
    return answer;
}

PartAnswer checkRange(const HttpResponseHead &head, const ResourceIdentity &seen,
                      const PartExpectation &expected, Differences &differences) {
    const auto parsed = parseContentRange(head.contentRange);
    if (!parsed)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert einen unverständlichen Teilbereich (\"%1\")")
                .arg(QString::fromLatin1(head.contentRange)));
    const ContentRange &range = *parsed;
    if (range.first != expected.requested.first) {
        const QString detail = QStringLiteral("Teilbereich ab Byte %1 statt ab Byte %2")
                                   .arg(range.first)
                                   .arg(expected.requested.first);
        differences.note(Discrepancy::RangeStart, detail,
                         QStringLiteral("Der Server liefert den Teilbereich ab Byte %1 statt ab "
                                        "Byte %2")
                             .arg(range.first)
                             .arg(expected.requested.first));
    }
    if (range.completeLength >= 0)
        checkSize(range.completeLength, expected, differences);
    if (head.contentLength && *head.contentLength != range.last - range.first + 1) {
        const QString detail = QStringLiteral("%1 Bytes für einen Teilbereich von %2 Bytes")
                                   .arg(*head.contentLength)
                                   .arg(range.last - range.first + 1);
        differences.note(Discrepancy::Body, detail,
                         QStringLiteral("Der Server kündigt %1 an").arg(detail));
    }
    differences.throwIfAny();

    // The range ends where it was asked to, or at the resource's end. With no size known on
    // either side, the last part, and any part of a plan that grows, may end short.
    const qint64 total = range.completeLength >= 0 ? range.completeLength : expected.knownSize();
    qint64 last = expected.requested.last;
    if (total >= 0 && (expected.finalPart() || expected.openEnded))
        last = std::min(last, total - 1);
    const bool openEnd = total < 0 && (expected.finalPart() || expected.openEnded);
    if (range.last < last && !openEnd)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert nur die Bytes %1-%2 statt %1-%3: er begrenzt die "
                           "Teilbereiche, so kann die Datei nicht in Teilen geladen werden")
                .arg(range.first)
                .arg(range.last)
                .arg(last));
    if (range.last > last)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert die Bytes %1-%2, angefragt waren %1-%3")
                .arg(range.first)
                .arg(range.last)
                .arg(last));

    PartAnswer answer;
    answer.bodyBytes = range.last - range.first + 1;
    answer.size = range.completeLength;
    answer.identity = seen;
    if (total < 0)
        answer.extent =
            range.last == last ? RangeExtent::FullTotalUnknown : RangeExtent::ShortTotalUnknown;
    return answer;
}

} // namespace

PartAnswer checkPartResponse(const HttpResponseHead &head, const PartExpectation &expected) {
    const ResourceIdentity seen = ResourceIdentity::of(head);
    Differences differences;
    if (const auto mismatch = expected.identity.mismatchIn(seen, expected.accepted))
        differences.add(*mismatch);
    checkEncoding(head, differences);
    const PartAnswer answer = head.status == 206
                                  ? checkRange(head, seen, expected, differences)
                                  : checkWholeResource(head, seen, expected, differences);
    differences.throwIfAny();
    return answer;
}
