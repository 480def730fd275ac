/*
 * Pins the German texts that users see for errors: how a message is finished for the error box,
 * what runGuarded() reports for each kind of exception, and how errno values and paths become
 * messages. The comparisons are exact, so a change in wording or punctuation fails here.
 */
#include "common/ErrorBox.h"
#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "support/QtPrinters.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <stdexcept>

// The last character decides by its code. "t", "5" and an apostrophe ending a quoted value are not
// all alike: letters and digits sort after the full stop and gain one, while a hyphen, a space and
// a closing parenthesis sort before it and gain none. A message that ends in a full stop is not
// given a second, and an empty one stays empty.
TEST(ErrorBoxText, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt) {
    const struct {
        const char *message;
        const char *shown;
    } cases[] = {
        {"HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found."},
        {"Datei nicht gefunden.", "Datei nicht gefunden."},
        {"Warten-", "Warten-"},
        {"Ende ", "Ende "},
        {"'7 ' ist kein gültiger Integerwert", "'7 ' ist kein gültiger Integerwert."},
        {"Listenindex überschreitet das Maximum (6)", "Listenindex überschreitet das Maximum (6)"},
        {"E/A-Fehler 145", "E/A-Fehler 145."},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
}

TEST(RunGuarded, ShowsTheMessageOfWhateverEndsTheHandler) {
    QStringList shown;
    const ErrorSink sink = [&](const QString &t) { shown << t; };

    // A handler that returns normally must show nothing; the exact list below would reveal an
    // extra entry.
    runGuarded(sink, [] {});
    runGuarded(sink, [] { throw AppError(QStringLiteral("Datei nicht gefunden")); });
    runGuarded(sink, [] { throw std::runtime_error("kaputt"); });
    // An int carries no message, so the general text stands in for it.
    runGuarded(sink, [] { throw 42; });

    EXPECT_EQ(shown,
              QStringList({QStringLiteral("Datei nicht gefunden."), QStringLiteral("kaputt."),
                           QStringLiteral("Unbekannter Fehler.")}));
}

TEST(PlatformErrors, FileErrorTextsCarryTheNumbersUsersKnow) {
    EXPECT_EQ(fileErrorText(ENOENT), QStringLiteral("Datei nicht gefunden"));
    EXPECT_EQ(fileErrorText(ENOTDIR), QStringLiteral("Ungültiger Dateiname"));
    EXPECT_EQ(fileErrorText(EMFILE), QStringLiteral("Zu viele geöffnete Dateien"));
    EXPECT_EQ(fileErrorText(EACCES), QStringLiteral("Dateizugriff verweigert"));
    EXPECT_EQ(fileErrorText(EPERM), QStringLiteral("Dateizugriff verweigert"));
    EXPECT_EQ(fileErrorText(ENOTEMPTY), QStringLiteral("E/A-Fehler 145"));
    // The number shown is not errno itself: ENOSPC is 28 on Linux, yet the text says 112.
    EXPECT_EQ(fileErrorText(ENOSPC), QStringLiteral("E/A-Fehler 112"));
    EXPECT_EQ(fileErrorText(EBUSY), QStringLiteral("E/A-Fehler 32"));
}

TEST(PlatformErrors, CreateAndOpenErrorsNameThePath) {
    try {
        throwCreateError(QStringLiteral("/x/y.pfg"), ENOENT);
        // Reached only when nothing was thrown; without it a silent return would pass the test.
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Datei \"/x/y.pfg\" kann nicht erstellt werden. "
                                 "Das System kann die angegebene Datei nicht finden."));
    }
    try {
        // The path contains "%1" on purpose: filling in the reason with a later arg() call must
        // not replace that part of the path.
        throwOpenError(QStringLiteral("/x/%1.pfg"), EACCES);
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Datei /x/%1.pfg kann nicht geöffnet werden. Zugriff verweigert."));
    }
}
