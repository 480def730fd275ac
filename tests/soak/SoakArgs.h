#pragma once

#include "FaultKind.h"
#include "SoakScale.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// What one call of the soak does, from its command line.
struct SoakArgs {
    QString driver;
    QString workRoot;
    SoakScale scale = SoakScale::shortSoak();
    QList<quint64> seeds; // given seeds, run in order
    int minutes = 0;      // > 0: fresh seeds until the budget is spent
    QSet<FaultKind> excluded;
    bool describeOnly = false; // print the scenarios, run nothing
    int coverUpTo = 0;         // > 0: print seeds from 1 to this that cover every fault kind
    QString summaryFile;       // where a Markdown summary goes
    bool printLogs = false;    // every run's events and logs, not only a breaching one's
    bool keep = false;         // the runs' folders stay, to be looked at

    static std::optional<SoakArgs> parse(int argc, char **argv);
};
