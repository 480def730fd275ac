#include "engine/parts/PartResponseCheck.h"

#include "engine/http/ContentRange.h"
#include "engine/http/HttpResponseHead.h"

#include <algorithm>

namespace {

PartMismatchError sizeMismatch(qint64 size, const PartExpectation &expected) {
    return PartMismatchError(
        QStringLiteral("Die Datei auf dem Server ist %1 Bytes groß und passt nicht zum "
                       "Teileplan von %2 Teilen")
            .arg(size)
            .arg(expected.partCount));
}

// A size the plan can hold: the known one, or one that needs exactly the planned parts.
void checkSize(qint64 size, const PartExpectation &expected) {
    const qint64 known = expected.knownSize();
    if (known >= 0
            ? size != known
            : !expected.mayGrow() && (size <= qint64(expected.partCount - 1) * expected.partBytes ||
                                      size > qint64(expected.partCount) * expected.partBytes))
        throw sizeMismatch(size, expected);
}

void checkIdentity(const ResourceIdentity &seen, const PartExpectation &expected) {
    if (const auto change = expected.identity.changeIn(seen))
        throw ResourceChangedError(*change);
}

PartAnswer checkWholeResource(const HttpResponseHead &head, const ResourceIdentity &seen,
                              const PartExpectation &expected) {
    const qint64 known = expected.knownSize();
    // A server without ranges answers every part with the whole resource. That stands in for
    // a plan of several parts only when it is the resource the plan was made for; a body of
    // any other length may be anything (an error page, another file).
    if (expected.partCount > 1 && known >= 0 && head.contentLength != known)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert keine Teilbereiche (Antwort \"%1\")")
                .arg(QString::fromLatin1(head.statusLine)));
    checkIdentity(seen, expected);
    PartAnswer answer;
    answer.wholeResource = true;
    answer.identity = seen;
    if (head.contentLength) {
        checkSize(*head.contentLength, expected);
        answer.bodyBytes = *head.contentLength;
    } else {
        answer.bodyBytes = known;
    }
    return answer;
}

} // namespace

PartAnswer checkPartResponse(const HttpResponseHead &head, const PartExpectation &expected) {
    const ResourceIdentity seen = ResourceIdentity::of(head);
    if (head.status != 206)
        return checkWholeResource(head, seen, expected);

    const auto parsed = parseContentRange(head.contentRange);
    if (!parsed)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert einen unverständlichen Teilbereich (\"%1\")")
                .arg(QString::fromLatin1(head.contentRange)));
    const ContentRange &range = *parsed;
    checkIdentity(seen, expected);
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
    answer.identity = seen;
    if (head.contentLength && *head.contentLength != answer.bodyBytes)
        throw PartMismatchError(
            QStringLiteral("Der Server kündigt %1 Bytes für einen Teilbereich von %2 Bytes an")
                .arg(*head.contentLength)
                .arg(answer.bodyBytes));
    return answer;
}
