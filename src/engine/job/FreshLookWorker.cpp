#include "engine/job/FreshLookWorker.h"

#include "engine/job/DownloadSlot.h"

FreshLookWorker::FreshLookWorker(DownloadSlot &slot, QString url, EvidencePolicy::Look look,
                                 ResourceIdentity recorded, AcceptedValidators accepted, Done done)
    : m_slot(slot), m_url(std::move(url)), m_look(std::move(look)), m_recorded(std::move(recorded)),
      m_accepted(std::move(accepted)), m_done(std::move(done)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void FreshLookWorker::run() {
    // A stop that came before the look began gives it up as well.
    if (m_slot.abandoned.load()) {
        m_done(FreshLook::Result{});
        return;
    }
    const FreshLook look(m_slot.client, m_url, m_slot.userAgent.toUtf8());
    if (m_look.kind == EvidencePolicy::Look::Kind::End)
        m_done(look.endAt(m_look.endAt));
    else
        m_done(look.look(m_recorded, m_look.sample, m_accepted));
}
