#pragma once

#include "engine/http/HttpUrl.h"

#include <QByteArray>
#include <QString>

// What one GET carries besides the URL; empty fields are not sent.
struct RequestOptions {
    bool viaProxy = false;
    QByteArray userAgent;
    QByteArray range;         // "10000000-14999999"
    QByteArray authorization; // the full header value, "Basic ..."
    QByteArray cookie;        // "a=1; b=2"
};

// The exact bytes of the GET request: request line and the headers in their fixed order.
QByteArray buildGetRequest(const HttpUrl &url, const RequestOptions &options);

// "Basic " and the Base64 text of "user:password" (both in UTF-8).
QByteArray basicAuthorization(const QString &user, const QString &password);
