#include "engine/job/SizeProbe.h"

#include "engine/job/JobCredentials.h"

ProbedResource SizeProbe::run(const JobEntries &entries,
                              const std::function<void()> &whileWaiting) {
    return CheckHTTP.run([&](HttpClient &client) {
        ProbedResource probed;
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
        client.get(request, [](const char *, qsizetype) {});
        return probed;
    });
}
