#pragma once

#include "common/JobEntries.h"
#include "engine/disk/ByteSample.h"
#include "engine/disk/JobFile.h"
#include "engine/evidence/EvidencePolicy.h"
#include "engine/evidence/FreshLook.h"
#include "engine/http/AbortableClient.h"
#include "engine/plan/ResourceIdentity.h"
#include "storage/ProjectFile.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The look a resume takes before it trusts the server's answers, by the same rules as a look
// during the download (EvidencePolicy): a sample of the parts already on disk is fetched over a
// slot's path and held against them, with the recorded identity, if any; a look that gives no
// verdict is taken again over the other path, a few times at most. The UI thread waits in it as
// in the size probe, before the window changes.
class ResumeLook {
public:
    struct Verdict {
        // The identity the job goes on with.
        ResourceIdentity identity;
        // Complete parts whose bytes on disk are not what they were: they are fetched again.
        std::vector<int> refetch;
    };

    explicit ResumeLook(HttpClient::TimeLimits limits, std::chrono::milliseconds lookDeadline =
                                                           EvidencePolicy::DefaultLookDeadline)
        : m_client(limits), m_lookDeadline(lookDeadline) {}

    // Before a resume trusts the server, a sample of the parts on disk is held against it; a
    // changed file refuses the resume (AppError), and so does a server no look could judge. The
    // parts before line 5 are complete but those in `again`. A resume with every part on disk
    // asks nothing: each was checked against one identity when it arrived. `whileWaiting` is
    // called again and again while a look waits for the network.
    // Readies the client for slot `slot` (from 1) of the job: its credentials and proxy.
    using PrepareClient = std::function<void(HttpClient &client, int slot)>;

    // `digests`: what the complete parts held, as far as known; a part the disk damaged is
    // fetched again rather than held against the server.
    Verdict confirm(const ProjectFileData &data, const std::optional<JobRecord> &record,
                    const std::vector<int> &again, const std::map<int, PartDigest> &digests,
                    const PrepareClient &prepare, const std::function<void()> &whileWaiting);
    // From any thread: a running look gives up at once, and the resume asks no more.
    void abort() {
        m_aborted.store(true);
        m_client.abort();
    }

private:
    // One look over slot `slot`'s path (from 0).
    FreshLook::Result run(const JobEntries &entries, const PrepareClient &prepare, int slot,
                          const ResourceIdentity &recorded, const ByteSample &sample,
                          const AcceptedValidators &accepted,
                          const std::function<void()> &whileWaiting);

    AbortableClient m_client;
    const std::chrono::milliseconds m_lookDeadline;
    // The rules of the resume under way, which say when a look has run past its deadline.
    const EvidencePolicy *m_policy = nullptr;
    std::atomic<bool> m_aborted{false};
};
