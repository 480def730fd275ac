#pragma once

#include "engine/http/HttpResponseHead.h"

#include <QByteArray>
#include <QString>
#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>

// The look at a successful (2xx) head before its body. It may throw: the request then fails
// with that very error and the connection is dropped. It may return a limit for the body, which
// is decided only now (a part's length follows from the Content-Range that came back); a check
// that returns nothing, or nullopt, adds no limit of its own.
class HeadCheck {
public:
    using Limit = std::optional<qint64>;

    HeadCheck() = default;
    template <typename F>
    requires std::invocable<F &, const HttpResponseHead &>
    HeadCheck(F check) { // NOLINT: a plain lambda is the usual way to set it
        if constexpr (std::is_void_v<std::invoke_result_t<F &, const HttpResponseHead &>>)
            m_check = [check = std::move(check)](const HttpResponseHead &head) mutable -> Limit {
                check(head);
                return std::nullopt;
            };
        else
            m_check = std::move(check);
    }

    explicit operator bool() const { return bool(m_check); }
    Limit operator()(const HttpResponseHead &head) const { return m_check(head); }

private:
    std::function<Limit(const HttpResponseHead &)> m_check;
};

// What one GET asks for, besides what the client keeps across requests.
struct HttpRequest {
    QString url;
    QByteArray userAgent = QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)");
    QString range; // "first-last"; empty: no Range header
    HeadCheck checkHead;
    // The body may bring at most this many bytes, and at most what checkHead returned (the
    // smaller of the two holds): more fails the request with BodyOverrun, and the sink never sees
    // a byte beyond it. None: no limit before the head.
    std::optional<qint64> maxBodyBytes;
};
