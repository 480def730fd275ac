#pragma once

#include <QString>
#include <QStringList>

// What the driver printed in one run: its lines carry the seconds since its start, the overall
// status as "Status: …" and error boxes as "Fehler: …".
struct DriverLog {
    QString text;
    QString finalStatus;
    QStringList errors;
    // The longest time between two lines, from the start to the first and from the last to
    // `endedAtMs`.
    qint64 longestSilenceMs = 0;

    static DriverLog read(const QString &path, qint64 endedAtMs);
};
