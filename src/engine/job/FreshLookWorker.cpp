#include "engine/job/FreshLookWorker.h"

#include "engine/job/DownloadSlot.h"

FreshLookWorker::FreshLookWorker(DownloadSlot &slot, QString url, ResourceIdentity recorded,
                                 ByteSample sample, TrustedValidators trusted, Done done)
    : m_slot(slot), m_url(std::move(url)), m_recorded(std::move(recorded)),
      m_sample(std::move(sample)), m_trusted(trusted), m_done(std::move(done)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void FreshLookWorker::run() {
    // A stop that came before the look began gives it up as well.
    if (m_slot.abandoned.load()) {
        m_done(FreshLook::Result{});
        return;
    }
    const FreshLook look(m_slot.client, m_url, m_slot.userAgent.toUtf8());
    m_done(look.look(m_recorded, m_sample, m_trusted));
}
