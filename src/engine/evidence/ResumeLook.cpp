#include "engine/evidence/ResumeLook.h"

#include "common/AppError.h"
#include "engine/disk/PartFolder.h"
#include "engine/http/JobCredentials.h"
#include "engine/http/SlotUserAgent.h"
#include "engine/plan/PartPlan.h"

FreshLook::Result ResumeLook::run(const JobEntries &entries, const Settings &settings,
                                  const ResourceIdentity &recorded, const ByteSample &sample,
                                  const std::function<void()> &whileWaiting) {
    // The path is slot 1's.
    return m_client.run([&](HttpClient &client) {
        client.whileWaiting = whileWaiting;
        useJobCredentials(client, entries);
        client.setProxy(settings.ProxyServer1, settings.ProxyPort1);
        const FreshLook look(client, entries.url, slotUserAgent(1).toLatin1());
        return look.look(recorded, sample);
    });
}

ResourceIdentity ResumeLook::confirm(const ProjectFileData &data,
                                     const std::optional<JobRecord> &record,
                                     const Settings &settings,
                                     const std::function<void()> &whileWaiting) {
    const ResourceIdentity recorded = record ? record->identity : ResourceIdentity();
    // A join that a crash interrupted has no parts of the plan's start left to sample.
    const int complete = data.partsHandedOut;
    if (complete <= 0 || (record && record->joinedParts > 0))
        return recorded;
    const auto sample = ByteSample::tailOf(
        partFileOf(partFolderOf(data.entries.outputFile), QString::number(complete)),
        qint64(complete - 1) * data.partSizeMB * BytesPerMB);
    if (!sample)
        return recorded; // the part is gone: the parts' own check finds it
    const auto lookAt = [&](const ByteSample &at) {
        return run(data.entries, settings, recorded, at, whileWaiting);
    };
    FreshLook::Result look = lookAt(*sample);
    // A validator alone that differs while the bytes agree may be a cluster's other node: the
    // start of the first part decides, as during the download.
    if (look.onlyValidatorsDiffer()) {
        const auto start = ByteSample::headOf(
            partFileOf(partFolderOf(data.entries.outputFile), QStringLiteral("1")), 0);
        const FreshLook::Result second = start ? lookAt(*start) : look;
        if (second.verdict == FreshLook::Verdict::Same || second.onlyValidatorsDiffer())
            look.verdict = FreshLook::Verdict::Same;
        else
            look = second;
    }
    switch (look.verdict) {
    case FreshLook::Verdict::Changed:
        throw AppError(ResourceIdentity::changedMessage(look.reason));
    case FreshLook::Verdict::Same: {
        ResourceIdentity confirmed = recorded;
        confirmed.fillFrom(look.seen);
        return confirmed;
    }
    case FreshLook::Verdict::Unknown:
        break;
    }
    // Without a recorded identity the first answers would become it, unchecked: the resume
    // waits until the parts on disk can be held against the server.
    if (!record)
        throw AppError(QStringLiteral("Die Datei auf dem Server kann nicht mit den fertigen "
                                      "Teilen verglichen werden (%1). Bitte später erneut "
                                      "\"Projekt laden\" wählen")
                           .arg(look.reason));
    return recorded;
}
