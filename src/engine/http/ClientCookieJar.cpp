#include "engine/http/ClientCookieJar.h"

#include <QNetworkCookie>

QByteArray ClientCookieJar::cookieHeader(const QUrl &url) const {
    QByteArray header;
    for (const QNetworkCookie &cookie : cookiesForUrl(url)) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

void ClientCookieJar::store(const QList<QByteArray> &setCookieValues, const QUrl &url) {
    QList<QNetworkCookie> cookies;
    for (const QByteArray &value : setCookieValues)
        cookies += QNetworkCookie::parseCookies(value);
    if (!cookies.isEmpty())
        setCookiesFromUrl(cookies, url);
}
