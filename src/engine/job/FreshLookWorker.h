#pragma once

#include "engine/parts/ByteSample.h"
#include "engine/parts/FreshLook.h"
#include "engine/parts/ResourceIdentity.h"

#include <QThread>

class PartRunner;
struct DownloadSlot;

// A fresh look at the resource over one slot, on a thread of its own like a part's worker: the
// slot is busy while it runs, its result goes to the UI thread, then the slot is free again.
// Frees itself when it ends.
class FreshLookWorker final : public QThread {
    Q_OBJECT
public:
    FreshLookWorker(PartRunner &runner, DownloadSlot &slot, ResourceIdentity recorded,
                    ByteSample sample, TrustedValidators trusted);

protected:
    void run() override;

private:
    PartRunner &m_runner;
    DownloadSlot &m_slot;
    const ResourceIdentity m_recorded;
    const ByteSample m_sample;
    const TrustedValidators m_trusted;
};
