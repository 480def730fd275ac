#include "MainFormFixture.h"
#include "support/QtPrinters.h"

#include "common/Settings.h"
#include "engine/parts/PartPlan.h"
#include "engine/progress/ProgressText.h"
#include "ui/StatusLine.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGroupBox>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A text the program can put on a status line. `whole`: it must be readable on the line itself,
// without its tooltip; any other text may be cut, but only with "…" and its whole text at hand.
struct StatusText {
    QString text;
    bool whole;
};

// Every kind of status text at its longest. A new kind of text gets its row here.
std::vector<StatusText> statusTexts() {
    const NumberSeparators de = germanSeparators();
    const qint64 largestPart = qint64(MaxPartSizeMB) * BytesPerMB;
    const auto cut = [](const char *text) { return StatusText{QString::fromUtf8(text), false}; };
    const auto whole = [](const char *text) { return StatusText{QString::fromUtf8(text), true}; };
    return {
        whole("Keine Aktion"),
        // The slot lines while a part arrives: the largest part, a loopback-fast and a slow line,
        // and a body without a length.
        {progressText(largestPart / 2, largestPart, 1000, de), true},
        {progressText(1001, largestPart, 1000, de), true},
        {progressText(99999999999, 0, 100000, de), true},
        // A slot whose path rests, for the longest a server may ask and for a cause in words.
        whole("Netzweg gestört (HTTP/1.1 503 Service Unavailable), nächster Versuch in 120 "
              "Sekunden"),
        whole("Netzweg gestört (Verbindung vom Server zurückgesetzt), nächster Versuch in 30 "
              "Sekunden"),
        cut("Netzweg gestört (Zeitüberschreitung bei der Suche nach dem Server "
            "\"download.mirror-rechenzentrum-sued.example.org\"), nächster Versuch in 30 "
            "Sekunden"),
        // The overall line.
        whole("Starte Threads..."),
        whole("2147483647 von 2147483647 Teile fertiggestellt"),
        whole("Füge Teile zusammen..."),
        whole("Download fertiggestellt"),
        whole("Warten auf beenden der Threads..."),
        whole("Downloads abgebrochen"),
        whole("Der Server liefert keine Teilbereiche: die Datei kommt in einem Stück über "
              "Downloadthread 2"),
        // The stop reasons of each kind.
        cut("Downloads abgebrochen: Über keinen der beiden Netzwege kam seit 180 Sekunden ein Byte "
            "an; mit \"Projekt laden\" geht es später weiter"),
        cut("Downloads abgebrochen: Teil 2147 brach 5-mal mitten in der Übertragung ab (Der "
            "Server hat den Teil nach 1234567 von 1000000000 Bytes beendet)"),
        cut("Downloads abgebrochen: Teil 2147 wurde über beide Netzwege abgelehnt (HTTP/1.1 404 "
            "Not Found)"),
        cut("Downloads abgebrochen (der Server liefert keine Teilbereiche: \"Projekt laden\" lädt "
            "die Datei von vorn)"),
        cut("Downloads abgebrochen: Die Datei auf dem Server hat sich geändert (ETag \"abc\" statt "
            "\"def\"): die fertigen Teile passen nicht mehr zu ihr. Bitte den Download neu "
            "starten."),
        cut("Downloads abgebrochen: Teile fehlen oder sind unvollständig (1, 2, 3 und 4997 "
            "weitere); sie werden beim Fortsetzen mit \"Projekt laden\" erneut geladen"),
        cut("Downloads abgebrochen: Teil 2147: Der Server liefert die Bytes "
            "4607996000000-4607998147000, angefragt waren 4607996000000-4607998146999"),
        cut("Downloads abgebrochen: Datei \"/home/anna/Downloads/debian-12.5.0-amd64-DVD-1.tmp/"
            "1234\" kann nicht erstellt werden. Auf dem Datenträger ist nicht genügend "
            "Speicherplatz vorhanden."),
        cut("Downloads abgebrochen: Die Datei ist 9223372036854775807 Bytes groß; bei einer "
            "Teilgröße von 1 MB wären das mehr als 2147483647 Teile. Bitte unter \"Konfiguration\" "
            "eine größere Teilgröße einstellen."),
        cut("Downloads abgebrochen: Teil 17: Zeitüberschreitung: 127.0.0.1:8080 hat in 30 "
            "Sekunden weniger als 16 KiB gesendet\nmit einer zweiten Zeile"),
    };
}

QString accessibleText(QWidget *widget, QAccessible::Text which) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QStringLiteral("(nicht zugänglich)");
}

class StatusLineTest : public MainFormFixture {};

} // namespace

// Each text on each status line of the window at its own size, measured with the font the line
// paints with: what is painted fits the line's room, and what is cut ends in "…" with the whole
// text as tooltip and accessible description.
TEST_F(StatusLineTest, EveryStatusTextFitsItsLineOrEndsInAnEllipsisWithTheWholeTextAtHand) {
    auto form = createForm();
    showAndPaint(*form);
    // Every status line of the window, whichever are added later.
    const QList<StatusLine *> lines = form->findChildren<StatusLine *>();
    for (StatusLine *line : {form->lblDown1, form->lblDown2, form->lblGesStatus})
        ASSERT_TRUE(lines.contains(line));
    for (StatusLine *line : lines) {
        // The room lies inside the group's frame.
        const QRect frame = line->parentWidget()->contentsRect().adjusted(1, 1, -1, -1);
        EXPECT_TRUE(frame.contains(line->geometry())) << line->objectName().toStdString();
    }
    for (const StatusText &row : statusTexts()) {
        for (StatusLine *line : lines) {
            SCOPED_TRACE(line->objectName().toStdString() + ": " + row.text.toStdString());
            line->setText(row.text);
            const QString shown = line->shownText();
            const QFontMetrics metrics(line->font());
            EXPECT_LE(metrics.horizontalAdvance(shown), line->contentsRect().width());
            EXPECT_LE(metrics.height(), line->height());
            EXPECT_EQ(accessibleText(line, QAccessible::Name), row.text);
            if (row.whole) {
                EXPECT_EQ(shown, row.text);
            }
            if (shown == row.text) {
                EXPECT_FALSE(line->isCut());
                EXPECT_EQ(line->toolTip(), QString());
                EXPECT_EQ(accessibleText(line, QAccessible::Description), QString());
                continue;
            }
            ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(QString(row.text)
                            .replace(QLatin1Char('\n'), QLatin1Char(' '))
                            .startsWith(shown.chopped(1)));
            EXPECT_TRUE(line->isCut());
            EXPECT_EQ(line->toolTip(), row.text);
            EXPECT_EQ(accessibleText(line, QAccessible::Description), row.text);
        }
    }
}

// The cut follows the room: a line made wide enough shows its text whole and drops the tooltip.
TEST_F(StatusLineTest, CutFollowsTheWidthOfTheLine) {
    auto form = createForm();
    showAndPaint(*form);
    StatusLine *line = form->lblGesStatus;
    const QString text = statusTexts().back().text;
    line->setText(text);
    ASSERT_TRUE(line->isCut());
    EXPECT_EQ(line->toolTip(), text);
    line->resize(QFontMetrics(line->font()).horizontalAdvance(text) * 2, line->height());
    EXPECT_FALSE(line->isCut());
    EXPECT_EQ(line->toolTip(), QString());
    line->resize(40, line->height());
    EXPECT_TRUE(line->isCut());
    EXPECT_EQ(line->toolTip(), text);
}
