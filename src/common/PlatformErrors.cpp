/*
 * Maps errno values to the German texts and throws them as AppError. One table folds errno into a
 * smaller set of displayed numbers; the short text picks its wording from that number, while the
 * longer system text switches on errno itself and uses the table only for its fallback. The
 * throwing functions wrap one of the two texts.
 */
#include "common/PlatformErrors.h"

#include "common/AppError.h"

#include <cerrno>

namespace {

// The error numbers users of the program know from its messages, by errno.
int displayedErrorNumber(int err) {
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return 32;
    case EEXIST:
        return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return 112;
    case ENOTEMPTY:
        return 145;
    default:
        // The offset keeps unmapped errors apart from the numbers above: EPIPE, 32 on Linux, shows
        // as 1032 and not as the 32 of a busy file.
        return 1000 + err;
    }
}

} // namespace

QString fileErrorText(int err) {
    switch (displayedErrorNumber(err)) {
    case 2:
        return QStringLiteral("Datei nicht gefunden");
    case 3:
        return QStringLiteral("Ungültiger Dateiname");
    case 4:
        return QStringLiteral("Zu viele geöffnete Dateien");
    case 5:
        return QStringLiteral("Dateizugriff verweigert");
    default:
        // ENOSPC ends here as "E/A-Fehler 112", EIO (5) as "E/A-Fehler 1005".
        return QStringLiteral("E/A-Fehler %1").arg(displayedErrorNumber(err));
    }
}

QString systemErrorText(int err) {
    switch (err) {
    case ENOENT:
        return QStringLiteral("Das System kann die angegebene Datei nicht finden.");
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return QStringLiteral("Das System kann den angegebenen Pfad nicht finden.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Zugriff verweigert.");
    // Folders and read-only media get their own words here, although both share number 5 with a
    // denied access.
    case EISDIR:
        return QStringLiteral("Der Pfad ist ein Ordner.");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Das System kann die Datei nicht öffnen.");
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return QStringLiteral(
            "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess "
            "verwendet wird.");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden.");
    default:
        return QStringLiteral("Systemfehler %1.").arg(displayedErrorNumber(err));
    }
}

void throwFileError(int err) {
    throw AppError(fileErrorText(err));
}

void throwCreateError(const QString &path, int err) {
    // Both values go in with one arg call, so a "%2" inside the path is not taken for the
    // placeholder.
    throw AppError(QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2")
                       .arg(path, systemErrorText(err)));
}

void throwOpenError(const QString &path, int err) {
    throwOpenError(path, systemErrorText(err));
}

void throwOpenError(const QString &path, const QString &reason) {
    throw AppError(QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(path, reason));
}
