#pragma once

#include "FaultKind.h"
#include "PartSnapshot.h"
#include "SoakPeers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What one run of the driver did, as the checks see it.
struct DriverRun {
    int number = 0; // from 1
    bool resume = false;
    // The driver's end: exit code 0 complete, 1 error, 2 stopped, 3 its own time-out; -1 when a
    // signal ended it (our kill); nullopt when it outlived the soak's own deadline.
    std::optional<int> exitCode;
    bool killed = false;         // by the soak
    bool stopRequested = false;  // by the soak
    QString finalStatus;         // the last overall status it printed
    QStringList errors;          // its error boxes
    qint64 longestSilenceMs = 0; // the longest time it printed nothing
    QString log;

    // The faults that came while it ran.
    QList<FaultKind> faultsDuring;
    bool originDown = false; // the server was gone for the whole run
    int fileVersionAtEnd = 0;
    PartSnapshot before; // the part folder against the file's version at the start
    PartSnapshot after;  // the part folder at the end, against the same version
    // The output's bytes when the run ended with one, else empty.
    std::optional<QByteArray> output;
    std::vector<LoggedRequest> requests; // the origin's requests in this run

    bool completed() const {
        return exitCode == 0 && finalStatus == QLatin1String("Download fertiggestellt");
    }
};
