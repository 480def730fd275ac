#pragma once

#include "engine/disk/ByteSample.h"
#include "engine/evidence/FreshLook.h"
#include "engine/plan/ResourceIdentity.h"

#include <QThread>
#include <functional>

struct DownloadSlot;

// A fresh look at the resource over one slot, on a thread of its own like a part's worker: the
// slot is busy while it runs, and its result goes to `done` (on this thread; it hands the result
// to the UI thread, whose step takes the slot back). Frees itself when it ends.
class FreshLookWorker final : public QThread {
    Q_OBJECT
public:
    using Done = std::function<void(const FreshLook::Result &)>;

    FreshLookWorker(DownloadSlot &slot, QString url, ResourceIdentity recorded, ByteSample sample,
                    TrustedValidators trusted, Done done);

protected:
    void run() override;

private:
    DownloadSlot &m_slot;
    const QString m_url;
    const ResourceIdentity m_recorded;
    const ByteSample m_sample;
    const TrustedValidators m_trusted;
    const Done m_done;
};
