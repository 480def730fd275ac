#pragma once

#include "common/JobEntries.h"
#include "common/Settings.h"
#include "engine/disk/ByteSample.h"
#include "engine/disk/JobFile.h"
#include "engine/evidence/FreshLook.h"
#include "engine/http/AbortableClient.h"
#include "engine/plan/ResourceIdentity.h"
#include "storage/ProjectFile.h"

#include <functional>
#include <optional>

// The look a resume takes before it trusts the server's answers: a sample of the parts already
// on disk is fetched over slot 1's path and held against them, with the recorded identity, if
// any. The UI thread waits in it as in the size probe, before the window changes.
class ResumeLook {
public:
    explicit ResumeLook(HttpClient::TimeLimits limits) : m_client(limits) {}

    // Before a resume trusts the server, a sample of the parts on disk is held against it; a
    // changed file refuses the resume (AppError), and so does a job without a recorded identity
    // whose parts cannot be compared. Returns the identity the job goes on with. `whileWaiting`
    // is called again and again while the look waits for the network.
    ResourceIdentity confirm(const ProjectFileData &data, const std::optional<JobRecord> &record,
                             const Settings &settings, const std::function<void()> &whileWaiting);
    // One look at `sample`.
    FreshLook::Result run(const JobEntries &entries, const Settings &settings,
                          const ResourceIdentity &recorded, const ByteSample &sample,
                          const std::function<void()> &whileWaiting);
    // From any thread: a running look gives up at once (no verdict).
    void abort() { m_client.abort(); }

private:
    AbortableClient m_client;
};
