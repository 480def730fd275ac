#pragma once

#include "engine/evidence/EvidencePolicy.h"
#include "engine/evidence/FreshLook.h"
#include "engine/plan/ResourceIdentity.h"

#include <QThread>
#include <functional>
#include <variant>

struct DownloadSlot;

// A fresh look at the resource over one slot, on a thread of its own like a part's worker: the
// slot is busy while it runs, and its result goes to `done` (on this thread; it hands the result
// to the UI thread, whose step takes the slot back). Frees itself when it ends.
class FreshLookWorker final : public QThread {
    Q_OBJECT
public:
    using Result = std::variant<FreshLook::Result, FreshLook::EndResult>;
    using Done = std::function<void(const Result &)>;

    FreshLookWorker(DownloadSlot &slot, QString url, EvidencePolicy::Look look,
                    ResourceIdentity recorded, AcceptedValidators accepted, Done done);

protected:
    void run() override;

private:
    DownloadSlot &m_slot;
    const QString m_url;
    const EvidencePolicy::Look m_look;
    const ResourceIdentity m_recorded;
    const AcceptedValidators m_accepted;
    const Done m_done;
};
