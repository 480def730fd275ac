#pragma once

// What the client tests share: a recorder of everything a request reported, and ways to catch
// its failure.
#include "common/AppError.h"
#include "engine/http/HttpClient.h"
#include "support/ErrorText.h"
#include "support/TestHttpServer.h"

#include <functional>
#include <optional>
#include <vector>

// Everything a client reported for its requests.
struct Recorder {
    QByteArray body;
    std::vector<qint64> begins;
    std::vector<qint64> works;
    std::vector<qsizetype> blocks;
    int heads = 0;
    HttpResponseHead head;

    void attach(HttpClient &client) {
        client.onWorkBegin = [this](qint64 announced) { begins.push_back(announced); };
        client.onWork = [this](qint64 soFar) { works.push_back(soFar); };
    }
    // A request whose successful head is recorded.
    HttpRequest request(const QString &url, const QString &range = {}) {
        HttpRequest r;
        r.url = url;
        r.range = range;
        r.checkHead = [this](const HttpResponseHead &h) {
            ++heads;
            head = h;
        };
        return r;
    }
    HttpClient::BodySink sink() {
        return [this](const char *data, qsizetype size) {
            body.append(data, size);
            blocks.push_back(size);
        };
    }
};

inline HttpRequest requestFor(const QString &url, const QString &range = {}) {
    HttpRequest r;
    r.url = url;
    r.range = range;
    return r;
}


// The request error the action ends with; nullopt when it ends without one.
inline std::optional<HttpRequestError> requestErrorOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const HttpRequestError &e) {
        return e;
    }
    return std::nullopt;
}

inline const char *kindName(HttpRequestError::Kind kind) {
    switch (kind) {
    case HttpRequestError::Kind::Path:
        return "Path";
    case HttpRequestError::Kind::Status:
        return "Status";
    case HttpRequestError::Kind::Transfer:
        return "Transfer";
    case HttpRequestError::Kind::BodyOverrun:
        return "BodyOverrun";
    case HttpRequestError::Kind::Aborted:
        return "Aborted";
    }
    return "?";
}

// A port on 127.0.0.1 on which nothing listens any more.
inline quint16 closedPort() {
    TestHttpServer closed;
    return closed.port();
}
