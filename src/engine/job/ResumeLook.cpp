#include "engine/job/ResumeLook.h"

#include "engine/job/DownloadSlot.h"
#include "engine/job/JobCredentials.h"

#include <QScopeGuard>

FreshLook::Result ResumeLook::run(const JobEntries &entries, const Settings &settings,
                                  const ResourceIdentity &recorded, const ByteSample &sample,
                                  const std::function<void()> &whileWaiting) {
    // A client of its own, so that a look given up leaves none behind; the path is slot 1's.
    m_client = std::make_unique<HttpClient>(m_limits);
    HttpClient &client = *m_client;
    client.whileWaiting = whileWaiting;
    useJobCredentials(client, entries);
    client.setProxy(settings.ProxyServer1, settings.ProxyPort1);
    m_inFlight.store(&client);
    const auto leave = qScopeGuard([this] { m_inFlight.store(nullptr); });
    const FreshLook look(client, entries.url, DownloadSlot::userAgentOf(1).toLatin1());
    return look.look(recorded, sample);
}

void ResumeLook::abort() {
    if (HttpClient *client = m_inFlight.load())
        client->abort();
}
