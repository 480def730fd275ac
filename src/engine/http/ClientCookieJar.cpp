#include "engine/http/ClientCookieJar.h"

#include "engine/http/HttpLimits.h"

#include <QHash>
#include <QNetworkCookie>
#include <algorithm>

namespace {

// Host-only cookies carry the host, Domain cookies the domain with a leading dot: both count
// for the same host.
QString hostOf(const QNetworkCookie &cookie) {
    QString domain = cookie.domain();
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return domain.toLower();
}

} // namespace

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
    for (const QByteArray &value : setCookieValues) {
        for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(value)) {
            if (cookie.name().size() + cookie.value().size() <= HttpLimits::kMaxCookieBytes)
                cookies += cookie;
        }
    }
    if (cookies.isEmpty())
        return;
    setCookiesFromUrl(cookies, url);
    dropExcessPerHost();
}

void ClientCookieJar::dropExcessPerHost() {
    // Qt keeps the cookies in the order they were last set, so the first of a host are its
    // oldest.
    const QList<QNetworkCookie> all = allCookies();
    QHash<QString, int> excess;
    for (const QNetworkCookie &cookie : all)
        ++excess[hostOf(cookie)];
    bool any = false;
    for (int &count : excess) {
        count = std::max(0, count - HttpLimits::kMaxCookiesPerHost);
        any = any || count > 0;
    }
    if (!any)
        return;
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie &cookie : all) {
        int &drop = excess[hostOf(cookie)];
        if (drop > 0)
            --drop;
        else
            kept += cookie;
    }
    setAllCookies(kept);
}
