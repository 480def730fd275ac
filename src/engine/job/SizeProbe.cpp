#include "engine/job/SizeProbe.h"

#include "engine/http/JobCredentials.h"

#include <QScopeGuard>

ProbedResource SizeProbe::run(const JobEntries &entries,
                              const std::function<void()> &whileWaiting) {
    ProbedResource probed;
    CheckHTTP = std::make_unique<HttpClient>(m_limits);
    HttpClient &client = *CheckHTTP;
    // CheckHTTPWorkBegin: the size is all the probe wants; the body is never read.
    client.onWorkBegin = [&probed, &client](qint64 size) {
        client.disconnect();
        probed.announced = true;
        probed.size = size > 0 ? size : -1;
    };
    client.whileWaiting = whileWaiting;
    useJobCredentials(client, entries);
    HttpRequest request;
    request.url = entries.url;
    request.checkHead = [&probed](const HttpResponseHead &head) {
        probed.identity = ResourceIdentity::of(head);
    };
    m_inFlight.store(&client);
    const auto leave = qScopeGuard([this] { m_inFlight.store(nullptr); });
    client.get(request, [](const char *, qsizetype) {});
    return probed;
}

void SizeProbe::abort() {
    if (HttpClient *probe = m_inFlight.load())
        probe->abort();
}
