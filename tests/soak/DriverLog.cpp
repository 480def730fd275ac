/*
 * Turns a run's log file into the figures the checks use, in one pass over its lines. Stamped
 * lines feed the silence measure and may carry a status or an error, while other non-blank lines
 * count as errors unless they start with "BENCH ". A file that cannot be opened leaves the text
 * empty, so the whole run counts as silence.
 */
#include "DriverLog.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

DriverLog DriverLog::read(const QString &path, qint64 endedAtMs) {
    DriverLog log;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        log.text = QString::fromUtf8(file.readAll());
    static const QRegularExpression line(QStringLiteral(R"(^\[\s*([0-9.]+) s\] (.*)$)"));
    qint64 previousMs = 0;
    for (const QString &l : log.text.split(QLatin1Char('\n'))) {
        const auto m = line.match(l);
        if (!m.hasMatch()) {
            // What the driver says on its error output: a stop it could not record, a
            // sanitizer's report.
            if (!l.trimmed().isEmpty() && !l.startsWith(QLatin1String("BENCH ")))
                log.errors << l.trimmed();
            continue;
        }
        // Cut to whole milliseconds: a stamp of 12.5 s gives 12500.
        const qint64 atMs = qint64(m.captured(1).toDouble() * 1000);
        log.longestSilenceMs = std::max(log.longestSilenceMs, atMs - previousMs);
        previousMs = atMs;
        const QString what = m.captured(2);
        if (what.startsWith(QLatin1String("Status: ")))
            log.finalStatus = what.mid(8);
        else if (what.startsWith(QLatin1String("Fehler: ")))
            log.errors << what.mid(8);
    }
    // The tail counts too: a last line at 4000 ms and an end at 9000 ms give at least 5000.
    log.longestSilenceMs = std::max(log.longestSilenceMs, endedAtMs - previousMs);
    return log;
}
