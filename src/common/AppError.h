#pragma once

#include <QString>
#include <stdexcept>

// Every failure the user may see is an AppError carrying its German message.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};
