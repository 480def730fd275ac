#pragma once

#include "common/AppError.h"

#include <optional>

// Why a request failed, so that the scheduler can tell a failing path from a failing resource.
class HttpRequestError : public AppError {
public:
    enum class Kind { Path, Status, Transfer, BodyOverrun, Aborted };

    HttpRequestError(QString message, Kind kind, int status = 0,
                     std::optional<int> retryAfterSeconds = std::nullopt)
        : AppError(message), m_kind(kind), m_status(status),
          m_retryAfterSeconds(retryAfterSeconds) {}

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    std::optional<int> retryAfterSeconds() const { return m_retryAfterSeconds; }

private:
    Kind m_kind;
    int m_status;
    std::optional<int> m_retryAfterSeconds;
};
