/*
 * Decides from the response head alone whether a part response fits the part that was asked for. A
 * status other than 206 ends the check at once: it is accepted for a plan of one part and rejected
 * for a larger one. For a 206, the Content-Range value is parsed, its first byte must equal the
 * requested one, and a stated complete length must not exceed what the plan can hold. Every
 * rejection is thrown as PartMismatchError.
 */
#include "engine/PartResponseCheck.h"

#include "engine/http/HttpClient.h"

#include <QRegularExpression>

namespace {

struct ContentRange {
    qint64 first = -1;
    qint64 completeLength = -1; // -1 when the server gives "*"
};

// On false, `out` may already hold a first byte, so use it only after true. For "bytes 0-99/1000"
// it gets first 0 and completeLength 1000.
bool parseContentRange(const QByteArray &value, ContentRange &out) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return false;
    bool ok = false;
    // The pattern puts no limit on the number of digits, so a value too large for qint64 is caught
    // by `ok`.
    out.first = match.captured(1).toLongLong(&ok);
    if (!ok)
        return false;
    if (match.captured(3) != QLatin1String("*")) {
        out.completeLength = match.captured(3).toLongLong(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

void checkPartResponse(const HttpResponseHead &head, const ByteRange &requested, int partCount,
                       qint64 partBytes) {
    if (head.status != 206) {
        // A whole resource is a correct answer only when the plan has a single part.
        if (partCount > 1)
            throw PartMismatchError(
                QStringLiteral("Der Server liefert keine Teilbereiche (Antwort „%1“)")
                    .arg(QString::fromLatin1(head.statusLine)));
        return;
    }
    ContentRange range;
    if (!parseContentRange(head.contentRange, range))
        throw PartMismatchError(
            QStringLiteral("Der Server liefert einen unverständlichen Teilbereich („%1“)")
                .arg(QString::fromLatin1(head.contentRange)));
    if (range.first != requested.first)
        throw PartMismatchError(
            QStringLiteral("Der Server liefert den Teilbereich ab Byte %1 statt ab Byte %2")
                .arg(range.first)
                .arg(requested.first));
    // Three parts of 1,048,576 bytes cover 3,145,728, so a length of 3,145,729 is rejected. An
    // unknown length stays -1 and passes.
    if (range.completeLength > qint64(partCount) * partBytes)
        throw PartMismatchError(
            QStringLiteral("Die Datei auf dem Server ist %1 Bytes groß und passt nicht zum "
                           "Teileplan von %2 Teilen")
                .arg(range.completeLength)
                .arg(partCount));
}
