/*
 * Turns errno values of socket calls into short German phrases and supplies the fixed text for an
 * aborted request. A number without a phrase of its own appears as digits, so it can still be
 * looked up.
 */
#include "engine/http/NetErrorText.h"

#include <cerrno>

QString netErrorText(int err) {
    switch (err) {
    case ECONNREFUSED:
        return QStringLiteral("Verbindung abgelehnt");
    case ECONNRESET:
        return QStringLiteral("Verbindung vom Server zurückgesetzt");
    case EPIPE:
        return QStringLiteral("Verbindung unterbrochen");
    case ETIMEDOUT:
        return QStringLiteral("Zeitüberschreitung");
    case ENETUNREACH:
        return QStringLiteral("Netzwerk nicht erreichbar");
    case EHOSTUNREACH:
        return QStringLiteral("Rechner nicht erreichbar");
    case ENETDOWN:
        return QStringLiteral("Netzwerk ausgefallen");
    case EADDRNOTAVAIL:
        return QStringLiteral("Adresse nicht verfügbar");
    // One limit is the process's, the other the whole system's; both share one text.
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Verbindungen");
    default:
        return QStringLiteral("Netzwerkfehler %1").arg(err);
    }
}

QString abortedMessage() {
    return QStringLiteral("Die Übertragung wurde abgebrochen");
}
