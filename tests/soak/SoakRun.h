#pragma once

#include "DriverRun.h"
#include "SoakInvariants.h"
#include "SoakScenario.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

class FaultInjector;
class FaultSchedule;
class ServerFile;
class SoakFolder;
class SoakPeers;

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
    ~SoakRun();
    Outcome run();

private:
    // What comes after a run that did not complete.
    enum class Next { Resume, Start, Ended, NeverEnds };

    void setUp();
    DriverRun runDriver(int number, bool resume);
    void noteFault(FaultKind kind, const QString &what, DriverRun *run);
    void check(const DriverRun &run);
    // Puts right what the user would, lets the faults between runs act, and says what follows.
    Next afterRun(const DriverRun &run);
    void noteFaultsThatNeverCame();
    QStringList driverArguments(bool resume) const;
    int driverTimeoutSeconds() const;

    SoakScenario m_scenario;
    Options m_options;
    Outcome m_outcome;
    std::unique_ptr<SoakFolder> m_folder;
    std::unique_ptr<ServerFile> m_file;
    std::unique_ptr<SoakPeers> m_peers;
    std::unique_ptr<FaultInjector> m_injector;
    std::unique_ptr<FaultSchedule> m_schedule;
    std::unique_ptr<SoakInvariants> m_invariants;
    QList<FaultKind> m_faultsSoFar;
    int m_interruptions = 0;
    int m_quietResumes = 0;
    bool m_originDown = false; // the server is gone for the next run
};
