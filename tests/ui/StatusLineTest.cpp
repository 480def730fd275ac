#include "MainFormFixture.h"
#include "support/QtPrinters.h"

#include "common/Settings.h"
#include "engine/job/StopMessage.h"
#include "engine/plan/PartPlan.h"
#include "engine/progress/ProgressText.h"
#include "ui/StatusLine.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGroupBox>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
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
    std::vector<StatusText> texts = {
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
        // A cause with a line break in it, as a server may word one.
        cut("Netzweg gestört (Zeitüberschreitung: 127.0.0.1:8080 hat in 30 Sekunden weniger als "
            "16 KiB gesendet\nmit einer zweiten Zeile), nächster Versuch in 30 Sekunden"),
    };
    // Every stop as the engine words it: cause and next step must be readable on the line.
    const QString detail = QStringLiteral("Teil 2147: Die Datei auf dem Server hat sich geändert "
                                          "(ETag \"v2-6000000\" statt \"v1-6000000\")");
    std::vector<std::optional<StopReason>> reasons = {std::nullopt};
    // NoPlan is the last of the reasons.
    for (int r = int(StopReason::User); r <= int(StopReason::NoPlan); ++r)
        reasons.push_back(StopReason(r));
    for (const auto &reason : reasons) {
        for (const bool wholeResource : {false, true}) {
            const JobPhase::StopEnd end = JobPhase::endOf(reason);
            texts.push_back({stopMessage(reason, detail, end, true, wholeResource).line, true});
        }
    }
    return texts;
}

QString accessibleText(QWidget *widget, QAccessible::Text which) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QStringLiteral("(nicht zugänglich)");
}

} // namespace

class StatusLineTest : public MainFormFixture {};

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
    const QString text = QStringLiteral("Netzweg gestört (Zeitüberschreitung bei der Suche nach "
                                        "dem Server \"download.mirror-rechenzentrum-sued.example."
                                        "org\"), nächster Versuch in 30 Sekunden");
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

// A progress text is on its line at once; the line can take the next one when its screen has
// had a frame to show it. A text that comes within that frame (after a part's end opened the
// gate) is shown at once too, and each text's word comes once.
TEST_F(StatusLineTest, AProgressTextIsShownAtOnceAndTheNextIsTakenAFrameLater) {
    auto form = createForm();
    showAndPaint(*form);
    const NumberSeparators de = germanSeparators();
    const QString texts[] = {progressText(1001, 5000000, 1000, de),
                             progressText(2002, 5000000, 1000, de),
                             progressText(3003, 5000000, 1000, de)};
    int shown = 0;
    const auto count = [&shown] { ++shown; };
    form->showProgress(1, texts[0], count);
    EXPECT_EQ(form->lblDown1->text(), texts[0]);
    EXPECT_EQ(shown, 0);
    form->showProgress(1, texts[1], count);
    EXPECT_EQ(form->lblDown1->text(), texts[1]);
    EXPECT_EQ(form->lblDown2->text(), QStringLiteral("Keine Aktion"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, 10000));
    form->showProgress(1, texts[2], count);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 3; }, 10000));
    EXPECT_EQ(form->lblDown1->text(), texts[2]);
}

// A stop's details are at hand beside its line, and the next text drops them.
TEST_F(StatusLineTest, DetailsOfAStopAreTheTooltipAndTheAccessibleDescription) {
    auto form = createForm();
    showAndPaint(*form);
    const StopMessage message =
        stopMessage(StopReason::ResourceChanged,
                    QStringLiteral("Teil 4: Die Datei auf dem Server hat sich geändert (ETag "
                                   "\"v2-6000000\" statt \"v1-6000000\")"),
                    JobPhase::endOf(StopReason::ResourceChanged), true, false);
    EXPECT_EQ(message.line,
              QStringLiteral("Downloads abgebrochen: Die Datei auf dem Server hat sich "
                             "geändert. Bitte den Download neu starten."));
    form->setOverallStatus(message.line);
    form->setOverallDetails(message.details);
    StatusLine *line = form->lblGesStatus;
    EXPECT_FALSE(line->isCut());
    EXPECT_EQ(line->toolTip(), message.details);
    EXPECT_EQ(accessibleText(line, QAccessible::Description), message.details);
    EXPECT_EQ(accessibleText(line, QAccessible::Name), message.line);
    form->setOverallStatus(QStringLiteral("Keine Aktion"));
    EXPECT_EQ(line->toolTip(), QString());
}
