#include "engine/job/FreshLookWorker.h"

#include "engine/job/DownloadSlot.h"
#include "engine/job/PartRunner.h"

FreshLookWorker::FreshLookWorker(PartRunner &runner, DownloadSlot &slot, ResourceIdentity recorded,
                                 ByteSample sample, TrustedValidators trusted)
    : m_runner(runner), m_slot(slot), m_recorded(std::move(recorded)), m_sample(std::move(sample)),
      m_trusted(trusted) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void FreshLookWorker::run() {
    const FreshLook look(m_slot.client, m_runner.job().entries.url, m_slot.userAgent.toUtf8());
    const FreshLook::Result result = look.look(m_recorded, m_sample, m_trusted);
    m_runner.finishLook(m_slot, result);
    m_slot.release();
}
