/*
 * Checks the entries one by one and throws at the first that fails, so the user gets one message
 * at a time. A normal return means that the URL, the output file and the user name have passed.
 */
#include "engine/plan/EntryCheck.h"

#include "common/AppError.h"
#include "common/UrlUserInfo.h"

namespace {

// The entry's first control character, refused with the entry's name.
void checkLine(const QString &value, const QString &subject, const QString &what) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        // The message counts positions from 1 and pads the code to four hex digits: a tab at index
        // 3 is reported as U+0009 at position 4.
        if (c < 0x20 || c == 0x7F)
            throw AppError(QStringLiteral("%1 enthält ein Steuerzeichen (U+%2 an Stelle %3). "
                                          "Bitte %4 ohne Zeilenumbrüche, Tabulatoren und andere "
                                          "Steuerzeichen eingeben.")
                               .arg(subject)
                               .arg(QString::number(c, 16).toUpper().rightJustified(4, u'0'))
                               .arg(i + 1)
                               .arg(what));
    }
}

} // namespace

void checkJobEntries(const JobEntries &entries) {
    checkLine(entries.url, QStringLiteral("Die URL"), QStringLiteral("die URL"));
    // Runs after the line check, so a URL with a control character is refused for that first.
    if (urlHasUserInfo(entries.url))
        throw AppError(QStringLiteral(
            "Die URL enthält einen Benutzernamen oder ein Passwort vor dem Servernamen. Bitte "
            "beides aus der URL entfernen und in die Felder \"HTTP Benutzer\" und \"HTTP "
            "Passwort\" eintragen."));
    checkLine(entries.outputFile, QStringLiteral("Der Name der Ausgabedatei"),
              QStringLiteral("den Namen"));
    checkLine(entries.user, QStringLiteral("Der HTTP Benutzer"), QStringLiteral("den Namen"));
}
