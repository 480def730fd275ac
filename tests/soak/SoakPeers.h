#pragma once

#include "ServerFile.h"
#include "SoakScenario.h"
#include "support/RealPeers.h"
#include "support/TestHttpServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One request the origin received, as the soak's checks need it.
struct LoggedRequest {
    int driverRun = 0;   // the driver run it came in (from 1)
    int fileVersion = 0; // the server file's version it was answered from
    bool ranged = false;
    qint64 first = -1; // the range asked, -1 for an end left open
    qint64 last = -1;
};

// The servers of one soak run on 127.0.0.1: the origin that serves the ServerFile, and what
// stands behind each slot. The origin can go and come back on its own port; its requests are
// logged across that. Everything is stopped by its pid or object when the run ends.
class SoakPeers {
public:
    using Trigger = std::function<void(int partRequest)>;
    using BodyTrigger = std::function<void(qint64 bodyBytes)>;

    SoakPeers(const SoakScenario &scenario, ServerFile &file);
    ~SoakPeers();

    QString url() const;
    // "127.0.0.1:<port>" of the slot's proxy; empty for a direct slot.
    QString proxyOf(int slot) const;
    // Called on the origin's threads with the job's count of part requests, at each one, before
    // it is answered.
    void setTrigger(Trigger trigger);
    // Called on the origin's threads with the body bytes it sent in the job, piece by piece.
    void setBodyTrigger(BodyTrigger trigger);
    void setDriverRun(int run);

    void stopOrigin();
    void startOrigin();
    bool originUp() const;
    // Kills the slot's proxy (SIGKILL for tinyproxy); returns a line for the log.
    QString killProxy(int slot);
    QString slowDown(int slot, qint64 bytesPerSecond);
    // A line for every substitution made (a real proxy missing on this machine).
    const QStringList &notes() const { return m_notes; }

    std::vector<LoggedRequest> requests() const;

private:
    void onRequest(TestHttpServer &origin, const RecordedRequest &request);

    ServerFile &m_file;
    quint16 m_originPort = 0;
    std::unique_ptr<TestHttpServer> m_origin;
    std::unique_ptr<TinyProxy> m_realProxy[2];
    std::unique_ptr<TestHttpServer> m_ownProxy[2];
    quint16 m_proxyPort[2] = {0, 0};
    QStringList m_notes;

    mutable std::mutex m_mutex; // guards what follows, written on the origin's threads
    Trigger m_trigger;
    BodyTrigger m_bodyTrigger;
    qint64 m_bodyBytesBefore = 0; // sent by the origins that went before this one
    qint64 m_bodyBytesServed = 0; // in the job
    int m_driverRun = 0;
    int m_partRequests = 0;
    std::vector<LoggedRequest> m_requests;
    std::vector<std::thread> m_proxyStoppers; // each stops a killed proxy of ours
};
