/*
 * Builds the status line of a stop in one string: prefix, reason, then at most one closing hint.
 */
#include "engine/job/StopStatusText.h"

QString stopStatusText(const StopStatus &status) {
    QString text = QStringLiteral("Downloads abgebrochen");
    if (!status.reasonText.isEmpty())
        text += QStringLiteral(": ") + status.reasonText;
    const QString restart = QStringLiteral("Bitte den Download neu starten.");
    // A reason already ending in the restart sentence does not get it twice; a full stop is added
    // only where missing.
    if (!status.resumable && status.hadPlan && !text.endsWith(restart))
        text += (text.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                restart;
    else if (status.resumable && status.wholeFileFromStart)
        text += QStringLiteral(" (der Server liefert keine Teilbereiche: \"Projekt laden\" "
                               "lädt die Datei von vorn)");
    return text;
}
