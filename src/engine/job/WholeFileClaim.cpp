#include "engine/job/WholeFileClaim.h"

#include "engine/plan/PartPlan.h"

#include <QFile>

void WholeFileClaim::reset() {
    m_sendsWhole = false;
    m_carrier = 0;
    m_claimedBy.store(0);
}

bool WholeFileClaim::claim(DownloadSlot &slot) {
    int none = 0;
    if (!m_claimedBy.compare_exchange_strong(none, slot.number))
        return none == slot.number;
    abandonOthers(slot);
    return true;
}

void WholeFileClaim::abandonOthers(const DownloadSlot &slot) {
    for (const auto &other : m_slots) {
        if (other.get() != &slot && other->busy.load())
            other->abandoned.store(true);
    }
}

void WholeFileClaim::transferEnded(DownloadSlot &slot, bool brought) {
    if (slot.carriesWhole.load())
        m_sendsWhole = true;
    if (!brought) {
        int claimant = slot.number;
        m_claimedBy.compare_exchange_strong(claimant, 0);
    }
}

void WholeFileClaim::abandonForStop() {
    for (const auto &slot : m_slots) {
        if (slot->busy.load() && slot->carriesWhole.load()) {
            slot->abandoned.store(true);
            m_sendsWhole = true;
        }
    }
}

std::optional<QString> WholeFileClaim::takeOver(DownloadSlot &slot, const QString &partFolder) {
    // The part that just arrived holds the whole file, so it becomes the plan's one part.
    abandonOthers(slot);
    const QString arrived = partFileOf(partFolder, QString::number(slot.partIndex + 1));
    const QString first = partFileOf(partFolder, QStringLiteral("1"));
    if (arrived != first) {
        QFile::remove(first);
        if (!QFile::rename(arrived, first))
            return QStringLiteral("Die Teildatei %1 kann nicht in %2 umbenannt werden")
                .arg(arrived, first);
    }
    m_sendsWhole = true;
    m_carrier = slot.number;
    return std::nullopt;
}
