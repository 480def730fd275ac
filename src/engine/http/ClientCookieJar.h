#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

// The cookies of one client, kept for its life; Qt does the domain and path matching. A server
// cannot make it grow without bound: as browsers do, a cookie over 4 KiB (name and value) is
// ignored and a host keeps at most 50, the least recently set going first.
class ClientCookieJar : public QNetworkCookieJar {
public:
    // "name=value" pairs joined by "; ", empty when no cookie applies to the URL.
    QByteArray cookieHeader(const QUrl &url) const;
    // Stores the cookies of the response's Set-Cookie values.
    void store(const QList<QByteArray> &setCookieValues, const QUrl &url);
    int count() const { return static_cast<int>(allCookies().size()); }

private:
    void dropExcessPerHost();
};
