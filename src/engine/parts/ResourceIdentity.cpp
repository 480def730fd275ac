#include "engine/parts/ResourceIdentity.h"

#include "engine/http/ContentRange.h"
#include "engine/http/HttpResponseHead.h"

namespace {

// An ETag is compared the weak way: a proxy may mark a strong one weak on its way (when it
// could change the encoding), and the two still name the same version.
QByteArray opaqueTag(const QByteArray &etag) {
    return etag.startsWith("W/") ? etag.mid(2) : etag;
}

// An ETag carries its own double quotes; one sent without them gets them for the message.
QString shownTag(const QByteArray &etag) {
    const QString text = QString::fromLatin1(etag);
    return etag.contains('"') ? text : QStringLiteral("\"%1\"").arg(text);
}

QString changed(const QString &what) {
    return QStringLiteral("Die Datei auf dem Server hat sich geändert (%1): die fertigen Teile "
                          "passen nicht mehr zu ihr. Bitte den Download neu starten.")
        .arg(what);
}

} // namespace

ResourceIdentity ResourceIdentity::of(const HttpResponseHead &head) {
    ResourceIdentity identity;
    if (head.status == 206) {
        if (const auto range = parseContentRange(head.contentRange))
            identity.size = range->completeLength;
    } else if (head.contentLength) {
        identity.size = *head.contentLength;
    }
    identity.etag = head.etag;
    identity.lastModified = head.lastModified;
    return identity;
}

void ResourceIdentity::fillFrom(const ResourceIdentity &other) {
    if (size < 0)
        size = other.size;
    if (etag.isEmpty())
        etag = other.etag;
    if (lastModified.isEmpty())
        lastModified = other.lastModified;
}

std::optional<QString> ResourceIdentity::changeIn(const ResourceIdentity &seen) const {
    // A validator is compared only when both sides have it: a proxy on one of the two paths may
    // drop it, and a missing one says nothing about a change. A size always counts.
    if (!etag.isEmpty() && !seen.etag.isEmpty() && opaqueTag(etag) != opaqueTag(seen.etag))
        return changed(QStringLiteral("ETag %1 statt %2").arg(shownTag(seen.etag), shownTag(etag)));
    if (!lastModified.isEmpty() && !seen.lastModified.isEmpty() &&
        lastModified != seen.lastModified)
        return changed(
            QStringLiteral("Last-Modified \"%1\" statt \"%2\"")
                .arg(QString::fromLatin1(seen.lastModified), QString::fromLatin1(lastModified)));
    if (size >= 0 && seen.size >= 0 && size != seen.size)
        return changed(QStringLiteral("Größe %1 statt %2 Bytes").arg(seen.size).arg(size));
    return std::nullopt;
}
