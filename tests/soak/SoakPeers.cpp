#include "SoakPeers.h"

#include <QFileInfo>
#include <algorithm>
#include <csignal>

namespace {

// "bytes=a-b" or "bytes=a-"; {-1, -1} for anything else.
std::pair<qint64, qint64> rangeOf(const QByteArray &value) {
    if (!value.startsWith("bytes="))
        return {-1, -1};
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    bool ok = false;
    const qint64 first = dash > 0 ? spec.left(dash).toLongLong(&ok) : -1;
    if (!ok)
        return {-1, -1};
    const qint64 last = spec.mid(dash + 1).toLongLong(&ok);
    return {first, ok ? last : -1};
}

} // namespace

SoakPeers::SoakPeers(const SoakScenario &scenario, ServerFile &file) : m_file(file) {
    startOrigin();
    const bool haveTinyproxy = QFileInfo(QStringLiteral("/usr/bin/tinyproxy")).isExecutable();
    for (int i = 0; i < 2; ++i) {
        SlotPath path = scenario.paths[i];
        if (path == SlotPath::RealProxy && !haveTinyproxy) {
            m_notes << QStringLiteral("slot %1: no tinyproxy here, the test server's proxy "
                                      "stands in")
                           .arg(i + 1);
            path = SlotPath::OwnProxy;
        }
        switch (path) {
        case SlotPath::Direct:
            break;
        case SlotPath::RealProxy:
            m_realProxy[i] = std::make_unique<TinyProxy>();
            m_proxyPort[i] = m_realProxy[i]->port();
            break;
        case SlotPath::DeadProxy:
            m_proxyPort[i] = freeLoopbackPort();
            break;
        case SlotPath::OwnProxy:
        case SlotPath::SlowProxy:
            m_ownProxy[i] = TestHttpServer::proxy();
            if (path == SlotPath::SlowProxy)
                m_ownProxy[i]->setThrottle(scenario.scale.slowBytesPerSecond);
            m_proxyPort[i] = m_ownProxy[i]->port();
            break;
        }
    }
}

SoakPeers::~SoakPeers() {
    // The origin first: its hook must not run into a peer that is going.
    m_origin.reset();
    for (auto &stopper : m_proxyStoppers)
        stopper.join();
}

QString SoakPeers::url() const {
    return QStringLiteral("http://127.0.0.1:%1/file.bin").arg(m_originPort);
}

QString SoakPeers::proxyOf(int slot) const {
    const quint16 port = m_proxyPort[slot - 1];
    return port ? QStringLiteral("127.0.0.1:%1").arg(port) : QString();
}

void SoakPeers::setTrigger(Trigger trigger) {
    std::lock_guard lock(m_mutex);
    m_trigger = std::move(trigger);
}

void SoakPeers::setBodyTrigger(BodyTrigger trigger) {
    std::lock_guard lock(m_mutex);
    m_bodyTrigger = std::move(trigger);
}

void SoakPeers::setDriverRun(int run) {
    std::lock_guard lock(m_mutex);
    m_driverRun = run;
}

void SoakPeers::startOrigin() {
    m_origin = std::make_unique<TestHttpServer>(TestHttpServer::Mode::Origin, m_originPort);
    m_originPort = m_origin->port();
    m_origin->addResource("/file.bin", m_file.current().bytes, m_file.optionsFor(0));
    // The hook names its own server: one that is going keeps its threads, and so itself, until
    // they end, while m_origin may already be empty.
    TestHttpServer *origin = m_origin.get();
    m_origin->setRequestHook([this, origin](const RecordedRequest &r) { onRequest(*origin, r); });
    m_origin->setBodyHook([this](qint64 sent) {
        BodyTrigger trigger;
        qint64 total = 0;
        {
            std::lock_guard lock(m_mutex);
            trigger = m_bodyTrigger;
            total = m_bodyBytesServed = std::max(m_bodyBytesServed, m_bodyBytesBefore + sent);
        }
        if (trigger)
            trigger(total);
    });
}

void SoakPeers::stopOrigin() {
    m_origin.reset();
    // The count goes on over the next origin: a moment in bytes is one of the job.
    std::lock_guard lock(m_mutex);
    m_bodyBytesBefore = m_bodyBytesServed;
}

bool SoakPeers::originUp() const {
    return m_origin != nullptr;
}

void SoakPeers::onRequest(TestHttpServer &origin, const RecordedRequest &request) {
    const auto rangeHeader = request.header("Range");
    Trigger trigger;
    int partRequest = 0;
    {
        std::lock_guard lock(m_mutex);
        if (rangeHeader) {
            partRequest = ++m_partRequests;
            trigger = m_trigger;
        }
    }
    // The fault comes first, so that a file it changes is already the one this request gets.
    if (trigger)
        trigger(partRequest);
    const ServerFile::Version version = m_file.current();
    origin.addResource("/file.bin", version.bytes, m_file.optionsFor(request.connection));
    LoggedRequest logged;
    logged.fileVersion = m_file.currentIndex();
    logged.ranged = rangeHeader.has_value();
    if (rangeHeader)
        std::tie(logged.first, logged.last) = rangeOf(*rangeHeader);
    std::lock_guard lock(m_mutex);
    logged.driverRun = m_driverRun;
    m_requests.push_back(logged);
}

QString SoakPeers::killProxy(int slot) {
    const int i = slot - 1;
    if (m_realProxy[i]) {
        ::kill(m_realProxy[i]->pid(), SIGKILL);
        return QStringLiteral("slot %1: tinyproxy killed").arg(slot);
    }
    if (m_ownProxy[i]) {
        // Stopped on a thread of its own: its connections end when it stops, and one of them may
        // be waiting for the answer this hook holds up.
        std::lock_guard lock(m_mutex);
        m_proxyStoppers.emplace_back([proxy = std::shared_ptr<TestHttpServer>(
                                          std::move(m_ownProxy[i]))]() mutable { proxy.reset(); });
        return QStringLiteral("slot %1: the test server's proxy stopped").arg(slot);
    }
    return QStringLiteral("slot %1: no proxy to kill").arg(slot);
}

QString SoakPeers::slowDown(int slot, qint64 bytesPerSecond) {
    const int i = slot - 1;
    if (!m_ownProxy[i])
        return QStringLiteral("slot %1: no path to slow down").arg(slot);
    m_ownProxy[i]->setThrottle(bytesPerSecond);
    return QStringLiteral("slot %1: slowed to %2 bytes/s").arg(slot).arg(bytesPerSecond);
}

std::vector<LoggedRequest> SoakPeers::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}
