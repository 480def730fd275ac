#pragma once

#include "DriverProcess.h"
#include "ServerFile.h"
#include "SoakFolder.h"
#include "SoakPeers.h"
#include "SoakScenario.h"

#include <QByteArray>
#include <QStringList>
#include <mutex>

// Carries out the faults of a scenario and puts right, before a resume, what a user would put
// right (room on the disk, a project file that can be written, a server that is back). Faults
// while the driver runs come on the origin's threads; the rest on the soak's own.
class FaultInjector {
public:
    FaultInjector(const SoakScenario &scenario, ServerFile &file, SoakPeers &peers,
                  const SoakFolder &folder);

    // A fault that acts while `driver` runs; returns what it did, for the log.
    QString duringRun(const PlannedFault &fault, DriverProcess &driver);
    // A fault that acts on the stopped job.
    QString betweenRuns(const PlannedFault &fault);
    // What is put right before the next resume.
    QStringList repairBeforeResume();
    // Whether a fault of a kind is still in force (a full disk, an unwritable project file, a
    // server that is gone).
    bool diskFull() const;
    bool projectBlocked() const;

private:
    QString fillDisk();
    QString blockProjectFile();
    QString spoilPart(const PlannedFault &fault);
    QString emptyFolder();

    const SoakScenario &m_scenario;
    ServerFile &m_file;
    SoakPeers &m_peers;
    const SoakFolder &m_folder;

    mutable std::mutex m_mutex; // the faults' state, set on the origin's threads
    bool m_diskFull = false;
    bool m_projectBlocked = false;
    bool m_projectExisted = false;
    QByteArray m_savedProject;
    bool m_originDown = false;
};
