#include "engine/plan/ResourceIdentity.h"

#include "engine/http/ContentRange.h"
#include "engine/http/HttpDate.h"
#include "engine/http/HttpResponseHead.h"

#include <algorithm>
#include <chrono>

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

// Servers and proxies write the same moment in any of HTTP's three date forms; only a text that
// is no date at all is compared as it stands.
bool sameMoment(const QByteArray &a, const QByteArray &b) {
    const auto now = std::chrono::system_clock::now();
    const auto first = parseHttpDate(a.trimmed(), now);
    const auto second = parseHttpDate(b.trimmed(), now);
    if (first && second)
        return *first == *second;
    return a == b;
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

bool ResourceIdentity::sameETag(const QByteArray &a, const QByteArray &b) {
    return opaqueTag(a) == opaqueTag(b);
}

bool ResourceIdentity::sameLastModified(const QByteArray &a, const QByteArray &b) {
    return sameMoment(a, b);
}

QString IdentityMismatch::sizeDetail(qint64 seen, qint64 recorded) {
    return QStringLiteral("Größe %1 statt %2 Bytes").arg(seen).arg(recorded);
}

QString IdentityMismatch::sizeDetailOf416(qint64 named, qint64 recorded) {
    return sizeDetail(named, recorded) + QStringLiteral(" (416)");
}

std::optional<IdentityMismatch>
ResourceIdentity::mismatchIn(const ResourceIdentity &seen,
                             const AcceptedValidators &accepted) const {
    // A validator is compared only when both sides have it: a proxy on one of the two paths may
    // drop it, and a missing one says nothing about a change. A size always counts.
    IdentityMismatch mismatch;
    mismatch.etag = seen.etag;
    mismatch.lastModified = seen.lastModified;
    const auto note = [&mismatch](Discrepancy what, const QString &detail) {
        if (!mismatch.what)
            mismatch.detail = detail;
        mismatch.what |= what;
    };
    const auto fits = [](const QByteArray &recorded, const QByteArray &value,
                         const QList<QByteArray> &others,
                         bool (*same)(const QByteArray &, const QByteArray &)) {
        if (recorded.isEmpty() || value.isEmpty() || same(recorded, value))
            return true;
        return std::any_of(others.begin(), others.end(),
                           [&](const QByteArray &other) { return same(other, value); });
    };
    if (!fits(etag, seen.etag, accepted.etags, &sameETag))
        note(Discrepancy::ETag,
             QStringLiteral("ETag %1 statt %2").arg(shownTag(seen.etag), shownTag(etag)));
    if (!fits(lastModified, seen.lastModified, accepted.lastModified, &sameLastModified))
        note(Discrepancy::LastModified,
             QStringLiteral("Last-Modified \"%1\" statt \"%2\"")
                 .arg(QString::fromLatin1(seen.lastModified), QString::fromLatin1(lastModified)));
    if (size >= 0 && seen.size >= 0 && size != seen.size)
        note(Discrepancy::Size, IdentityMismatch::sizeDetail(seen.size, size));
    if (!mismatch.what)
        return std::nullopt;
    return mismatch;
}

std::optional<QString> ResourceIdentity::changeIn(const ResourceIdentity &seen,
                                                  const AcceptedValidators &accepted) const {
    if (const auto mismatch = mismatchIn(seen, accepted))
        return changedMessage(mismatch->detail);
    return std::nullopt;
}

QString ResourceIdentity::changedMessage(const QString &detail) {
    return QStringLiteral("Die Datei auf dem Server hat sich geändert (%1): die fertigen Teile "
                          "passen nicht mehr zu ihr. Bitte den Download neu starten.")
        .arg(detail);
}
