#pragma once

#include "DriverRun.h"
#include "SoakInvariants.h"
#include "SoakScenario.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One seed's job from start to end: the servers and the driver are started, the faults come at
// their moments, the job is resumed until it ends, and every run is checked.
class SoakRun {
public:
    struct Options {
        QString driver;    // the download driver's executable
        QString workRoot;  // the runs' folders are made in it
        bool keep = false; // the run's folder stays after the run
    };
    struct Outcome {
        QList<Breach> breaches;
        QMap<FaultKind, int> faultsFired;
        QStringList events; // faults, repairs and runs, in order
        QStringList notes;  // what the soak left out here, and why
        QString logs;       // every driver run's output
        int driverRuns = 0;
        bool completed = false;
        QString lastStatus;
    };

    SoakRun(const SoakScenario &scenario, const Options &options);
    Outcome run();

private:
    QStringList driverArguments(const QString &url, const QString &output,
                                const QString &projectFile) const;
    int driverTimeoutSeconds() const;

    SoakScenario m_scenario;
    Options m_options;
};
