#include "engine/http/HttpUrl.h"

#include "common/AppError.h"

namespace {

bool hasUnsafeCharacter(const QString &url) {
    for (const QChar c : url) {
        // Values below 0x21 include the blank. Characters above 0x7F pass and are sent as UTF-8.
        if (c.unicode() < 0x21 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

[[noreturn]] void throwNotHttp(const QString &url) {
    throw AppError(QStringLiteral("\"%1\" ist keine absolute http-URL").arg(url));
}

bool isDigits(const QByteArray &text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

QByteArray HttpUrl::hostHeader() const {
    return port == 80 ? host : host + ':' + QByteArray::number(port);
}

QByteArray HttpUrl::absoluteUri() const {
    return "http://" + hostHeader() + target;
}

HttpUrl parseHttpUrl(const QString &url) {
    if (hasUnsafeCharacter(url))
        throw AppError(
            QStringLiteral("Die URL enthält Steuerzeichen oder Leerzeichen und wird nicht "
                           "gesendet. Bitte ein Leerzeichen als %20 schreiben und Zeilenumbrüche "
                           "und Tabulatoren entfernen."));

    const QByteArray bytes = url.toUtf8();
    static constexpr char kScheme[] = "http://";
    const qsizetype schemeLength = sizeof kScheme - 1;
    if (!bytes.left(schemeLength).toLower().startsWith(kScheme))
        throwNotHttp(url);

    // The authority ends where the path, the query or the fragment begins; a "\" counts as "/".
    qsizetype end = schemeLength;
    while (end < bytes.size() && !QByteArray("/\\?#").contains(bytes[end]))
        ++end;
    QByteArray authority = bytes.mid(schemeLength, end - schemeLength);
    QByteArray rest = bytes.mid(end);

    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0)
        authority = authority.mid(at + 1);

    HttpUrl result;
    QByteArray portText;
    bool hasPort = false;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            throwNotHttp(url);
        result.host = authority.left(close + 1);
        const QByteArray after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (after[0] != ':')
                throwNotHttp(url);
            hasPort = true;
            portText = after.mid(1);
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(':');
        result.host = colon >= 0 ? authority.left(colon) : authority;
        // Only a bracketed IPv6 address may hold a colon: with "h:1:80" or "::1" the Host
        // header would name another host and port than the one connected to.
        if (result.host.contains(':'))
            throwNotHttp(url);
        if (colon >= 0) {
            hasPort = true;
            portText = authority.mid(colon + 1);
        }
    }
    if (result.host.isEmpty())
        throw AppError(QStringLiteral("Die URL \"%1\" nennt keinen Server").arg(url));
    if (hasPort && !portText.isEmpty()) {
        const int port = isDigits(portText) && portText.size() <= 5 ? portText.toInt() : 0;
        if (port < 1 || port > 65535)
            throw AppError(QStringLiteral("Die URL \"%1\" hat einen ungültigen Port").arg(url));
        result.port = static_cast<quint16>(port);
    }

    const qsizetype hash = rest.indexOf('#');
    if (hash >= 0)
        rest.truncate(hash);
    rest.replace('\\', '/');
    if (!rest.startsWith('/'))
        rest.prepend('/');
    result.target = rest;
    return result;
}
