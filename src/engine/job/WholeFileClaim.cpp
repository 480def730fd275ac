#include "engine/job/WholeFileClaim.h"

#include "engine/plan/PartPlan.h"

#include <QFile>

void WholeFileClaim::reset() {
    m_sendsWhole.store(false);
    m_carrier = 0;
    m_claimedBy.store(0);
}

bool WholeFileClaim::claim(int slot) {
    m_sendsWhole.store(true);
    int none = 0;
    return m_claimedBy.compare_exchange_strong(none, slot) || none == slot;
}

void WholeFileClaim::transferEnded(int slot, bool brought) {
    if (!brought) {
        int claimant = slot;
        m_claimedBy.compare_exchange_strong(claimant, 0);
    }
}

std::optional<QString> WholeFileClaim::makeFirstPart(const QString &partFolder, int partNumber) {
    const QString arrived = partFileOf(partFolder, QString::number(partNumber));
    const QString first = partFileOf(partFolder, QStringLiteral("1"));
    if (arrived == first)
        return std::nullopt;
    QFile::remove(first);
    if (!QFile::rename(arrived, first))
        return QStringLiteral("Die Teildatei %1 kann nicht in %2 umbenannt werden")
            .arg(arrived, first);
    return std::nullopt;
}
