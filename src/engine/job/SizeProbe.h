#pragma once

#include "common/JobEntries.h"
#include "engine/http/AbortableClient.h"
#include "engine/plan/ResourceIdentity.h"

#include <functional>

// What the size probe learnt of the resource.
struct ProbedResource {
    // The response announced a body at all; a Content-Length of 0 announces none.
    bool announced = false;
    // The announced size; -1 when the response told none (chunked, read to the end).
    qint64 size = -1;
    ResourceIdentity identity;
};

// The size probe: one GET of the URL, dropped as soon as the body is announced. Changes nothing
// but its own client; the plan is made by whoever asked, from what it returns.
class SizeProbe {
public:
    explicit SizeProbe(HttpClient::TimeLimits limits) : CheckHTTP(limits) {}

    // Runs the probe on the calling thread; `whileWaiting` is called again and again while it
    // waits for the network. Throws HttpRequestError (Aborted after abort()) or AppError.
    ProbedResource run(const JobEntries &entries, const std::function<void()> &whileWaiting);
    // From any thread, also from inside `whileWaiting`: a running probe gives up at once.
    void abort() { CheckHTTP.abort(); }

private:
    AbortableClient CheckHTTP;
};
