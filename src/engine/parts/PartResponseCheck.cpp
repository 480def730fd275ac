#include "engine/parts/PartResponseCheck.h"

#include "engine/http/HttpResponseHead.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 completeLength = -1; // -1 when the server gives "*"
};

bool parseContentRange(const QByteArray &value, ContentRange &out) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return false;
    out.first = match.captured(1).toLongLong();
    out.last = match.captured(2).toLongLong();
    if (match.captured(3) != QLatin1String("*"))
        out.completeLength = match.captured(3).toLongLong();
    return out.first <= out.last && (out.completeLength < 0 || out.last < out.completeLength);
}

PartMismatchError sizeMismatch(qint64 size, const PartExpectation &expected) {
    return PartMismatchError(
        QStringLiteral("Die Datei auf dem Server ist %1 Bytes groß und passt nicht zum "
                       "Teileplan von %2 Teilen")
            .arg(size)
            .arg(expected.partCount));
}

// A size the plan can hold: the announced one, or one that needs exactly the planned parts.
void checkSize(qint64 size, const PartExpectation &expected) {
    if (expected.size >= 0
            ? size != expected.size
            : !expected.mayGrow() && (size <= qint64(expected.partCount - 1) * expected.partBytes ||
                                      size > qint64(expected.partCount) * expected.partBytes))
        throw sizeMismatch(size, expected);
}

PartAnswer checkWholeResource(const HttpResponseHead &head, const PartExpectation &expected) {
    // A whole resource is a correct answer only when the plan has a single part.
    if (expected.partCount > 1)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert keine Teilbereiche (Antwort „%1“)")
                .arg(QString::fromLatin1(head.statusLine)));
    PartAnswer answer;
    if (head.contentLength) {
        checkSize(*head.contentLength, expected);
        answer.size = *head.contentLength;
    }
    answer.bodyBytes = answer.size >= 0 ? answer.size : expected.size;
    return answer;
}

} // namespace

qint64 PartExpectation::maxBodyBytes() const {
    // A server without ranges answers a plan without a size with the whole resource.
    if (mayGrow())
        return -1;
    return requested.last - requested.first + 1;
}

PartAnswer checkPartResponse(const HttpResponseHead &head, const PartExpectation &expected) {
    if (head.status != 206)
        return checkWholeResource(head, expected);

    ContentRange range;
    if (!parseContentRange(head.contentRange, range))
        throw PartMismatchError(
            QStringLiteral("Der Server liefert einen unverständlichen Teilbereich („%1“)")
                .arg(QString::fromLatin1(head.contentRange)));
    if (range.first != expected.requested.first)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert den Teilbereich ab Byte %1 statt ab Byte %2")
                .arg(range.first)
                .arg(expected.requested.first));
    if (range.completeLength >= 0)
        checkSize(range.completeLength, expected);

    // The last part ends where the resource ends; every other part ends where it was asked to.
    qint64 last = expected.requested.last;
    if (expected.finalPart() && range.completeLength >= 0)
        last = std::min(last, range.completeLength - 1);
    const bool openEnd = expected.finalPart() && range.completeLength < 0;
    if (range.last < last && !openEnd)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert nur die Bytes %1-%2 statt %1-%3: er begrenzt die "
                           "Teilbereiche, so kann die Datei nicht in Teilen geladen werden")
                .arg(range.first)
                .arg(range.last)
                .arg(last));
    if (range.last > (openEnd ? expected.requested.last : last))
        throw PartMismatchError(
            QStringLiteral("Der Server liefert die Bytes %1-%2, angefragt waren %1-%3")
                .arg(range.first)
                .arg(range.last)
                .arg(last));

    PartAnswer answer;
    answer.bodyBytes = range.last - range.first + 1;
    answer.size = range.completeLength;
    if (head.contentLength && *head.contentLength != answer.bodyBytes)
        throw PartMismatchError(
            QStringLiteral("Der Server kündigt %1 Bytes für einen Teilbereich von %2 Bytes an")
                .arg(*head.contentLength)
                .arg(answer.bodyBytes));
    return answer;
}
