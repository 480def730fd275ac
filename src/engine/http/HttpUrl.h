#pragma once

#include <QByteArray>
#include <QString>

// An absolute http URL taken apart the way the requests need it.
struct HttpUrl {
    QByteArray host;   // as entered, without user information and port
    quint16 port = 80; // 80 when none is given
    QByteArray target; // path and query as entered, "\" turned into "/", no fragment, never empty

    // "host", or "host:port" when the port is not 80: the Host header and the authority of the
    // absolute URI sent to a proxy.
    QByteArray hostHeader() const;
    // "http://host[:port]/path?query": the request target through a proxy.
    QByteArray absoluteUri() const;
};

// Throws AppError with a German message for anything but an absolute http URL, and for a URL
// containing a control character or a blank: such bytes would let the entry change the request.
HttpUrl parseHttpUrl(const QString &url);
