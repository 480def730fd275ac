#include "engine/plan/EntryCheck.h"
#include "common/AppError.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

JobEntries entries(QString url, QString output = QStringLiteral("/dl/f.bin"),
                   QString user = QStringLiteral("anna"), QString password = QStringLiteral("pw")) {
    return JobEntries{std::move(url), std::move(user), std::move(password), std::move(output)};
}

QString controlMessage(const QString &subject, const QString &code, int at, const QString &what) {
    return QStringLiteral("%1 enthält ein Steuerzeichen (U+%2 an Stelle %3). Bitte %4 ohne "
                          "Zeilenumbrüche, Tabulatoren und andere Steuerzeichen eingeben.")
        .arg(subject, code)
        .arg(at)
        .arg(what);
}

const QString UserInfoMessage = QStringLiteral(
    "Die URL enthält einen Benutzernamen oder ein Passwort vor dem Servernamen. Bitte beides aus "
    "der URL entfernen und in die Felder \"HTTP Benutzer\" und \"HTTP Passwort\" eintragen.");

TEST(EntryCheck, RefusesWhatTheStoredFilesCannotHold) {
    const QString nul(QChar(0));
    const struct {
        const char *what;
        JobEntries entries;
        QString message; // empty: accepted
    } cases[] = {
        {"plain entries", entries("http://host/f.bin"), {}},
        {"umlauts and blanks in the output", entries("http://host/f.bin", "/dl/Grüße 1.bin"), {}},
        {"an at sign in path and query", entries("http://host/a@b?c=d@e"), {}},
        {"an at sign after a backslash", entries("http://host\\a@b"), {}},
        {"a line feed in the password is stored encoded",
         entries("http://host/f.bin", "/dl/f.bin", "anna", "p\nw"),
         {}},
        {"line feed in the URL", entries("http://host/f\n.bin"),
         controlMessage("Die URL", "000A", 14, "die URL")},
        {"delete in the URL", entries("http://host/f\x7f"),
         controlMessage("Die URL", "007F", 14, "die URL")},
        {"line feed in the output", entries("http://host/f.bin", "/dl/evil\n.bin"),
         controlMessage("Der Name der Ausgabedatei", "000A", 9, "den Namen")},
        {"carriage return in the output", entries("http://host/f.bin", "\r/dl/f.bin"),
         controlMessage("Der Name der Ausgabedatei", "000D", 1, "den Namen")},
        {"NUL in the output", entries("http://host/f.bin", "/dl/f" + nul),
         controlMessage("Der Name der Ausgabedatei", "0000", 6, "den Namen")},
        {"tab in the user name", entries("http://host/f.bin", "/dl/f.bin", "an\tna"),
         controlMessage("Der HTTP Benutzer", "0009", 3, "den Namen")},
        {"user and password in the URL", entries("http://alice:s3cret@host/f.bin"),
         UserInfoMessage},
        {"user only in the URL", entries("http://alice@host:8080/f.bin"), UserInfoMessage},
        {"scheme in capitals", entries("HTTP://alice:s3cret@host/"), UserInfoMessage},
        {"empty user information", entries("http://@host/f.bin"), UserInfoMessage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        try {
            checkJobEntries(c.entries);
        } catch (const AppError &e) {
            message = e.message();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(message.contains(QLatin1String("s3cret"))) << "the message shows no password";
    }
}

TEST(EntryCheck, UserInformationIsTakenOutOfTheUrl) {
    const std::pair<QString, QString> cases[] = {
        {"http://alice:s3cret@host:8080/f@x?q=@", "http://host:8080/f@x?q=@"},
        {"http://a@b:c@host/f", "http://host/f"},
        {"http://alice:s3cret@host", "http://host"},
        {"http://host/f@x", "http://host/f@x"},
        {"http://host\\@x", "http://host\\@x"},
        {"no url at all @ here", "no url at all @ here"},
    };
    for (const auto &[url, stripped] : cases) {
        EXPECT_EQ(urlWithoutUserInfo(url), stripped) << url.toStdString();
        EXPECT_EQ(urlHasUserInfo(url), url != stripped) << url.toStdString();
    }
}

} // namespace
