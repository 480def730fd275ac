/*
 * Turns whatever a handler throws into one text and hands it to the sink, so neither the handler
 * nor the display can throw past the guard.
 */
#include "common/ErrorBox.h"

#include "common/AppError.h"

#include <exception>

QString errorBoxText(const QString &message) {
    // "Fertig!" stays as it is, since '!' sorts before '.'.
    if (message.isEmpty() || message.back() <= QChar('.'))
        return message;
    return message + QLatin1Char('.');
}

void runGuarded(const ErrorSink &show, const std::function<void()> &handler) noexcept {
    QString message;
    try {
        handler();
        return;
    } catch (const AppError &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Fehler");
    }
    try {
        show(errorBoxText(message));
    } catch (...) {
        // Nothing sensible is left to do when even the error box fails.
    }
}
