#pragma once

#include "SoakScenario.h"
#include "support/TestHttpServer.h"

#include <QByteArray>
#include <QList>
#include <mutex>

// The server's file over a run, and the oracle of what it ever was: every version's bytes and
// validators are kept, so that an output can be compared with each of them. The test server
// answers each request from optionsFor(), which the soak's request hook installs; the two nodes
// of a cluster differ only in their validators.
class ServerFile {
public:
    explicit ServerFile(const SoakScenario &scenario);

    struct Version {
        QByteArray bytes;
        int validatorGeneration = 1; // a new value of the validators, same bytes or not
    };

    // The version answered now.
    Version current() const;
    int currentIndex() const;
    QList<Version> versions() const;
    // Whether `bytes` equal one whole version.
    bool isWholeVersion(const QByteArray &bytes) const;

    // The resource for a request on the connection with this server-wide number: as a load
    // balancer does, each connection stays with one node.
    ResourceOptions optionsFor(int connection) const;

    // The faults that change it; each returns a line for the run's log.
    QString rewriteInPlace(int partBytes, quint32 salt);
    QString replaceWithOtherSize(quint32 salt);
    QString shrink(quint32 salt);
    QString grow(quint32 salt);
    QString startAlternating();
    QString changeValidators();

private:
    void addVersion(const QByteArray &bytes, bool newValidators);

    const SoakScenario m_scenario;
    mutable std::mutex m_mutex;
    QList<Version> m_versions;
    bool m_alternating = false;
};
