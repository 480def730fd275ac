#include "SoakScenario.h"

#include <QStringList>

QString nameOf(SlotPath path) {
    switch (path) {
    case SlotPath::Direct:
        return QStringLiteral("direct");
    case SlotPath::RealProxy:
        return QStringLiteral("real-proxy");
    case SlotPath::DeadProxy:
        return QStringLiteral("dead-proxy");
    case SlotPath::OwnProxy:
        return QStringLiteral("own-proxy");
    case SlotPath::SlowProxy:
        return QStringLiteral("slow-proxy");
    }
    return QStringLiteral("?");
}

QString nameOf(ValidatorSet set) {
    switch (set) {
    case ValidatorSet::None:
        return QStringLiteral("none");
    case ValidatorSet::ETag:
        return QStringLiteral("etag");
    case ValidatorSet::LastModified:
        return QStringLiteral("last-modified");
    case ValidatorSet::Both:
        return QStringLiteral("etag+last-modified");
    }
    return QStringLiteral("?");
}

int SoakScenario::partCount() const {
    const qint64 partBytes = qint64(partSizeMB) * 1000000;
    return int((fileBytes + partBytes - 1) / partBytes);
}

bool SoakScenario::hasFault(FaultKind kind) const {
    for (const auto &f : faults) {
        if (f.kind == kind)
            return true;
    }
    return false;
}

QString SoakScenario::describe() const {
    QStringList lines;
    lines << QStringLiteral("seed %1").arg(seed)
          << QStringLiteral("file %1 bytes, size %2, validators %3%4")
                 .arg(fileBytes)
                 .arg(sizeTold ? QStringLiteral("told") : QStringLiteral("untold"))
                 .arg(nameOf(validators))
                 .arg(alternatingNodes ? QStringLiteral(", alternating between two nodes")
                                       : QString())
          << QStringLiteral("part size %1 MB (%2 parts), slot 1 %3, slot 2 %4")
                 .arg(partSizeMB)
                 .arg(partCount())
                 .arg(nameOf(paths[0]), nameOf(paths[1]));
    for (const auto &f : faults) {
        QString when = actsBetweenRuns(f.kind)
                           ? QStringLiteral("after interruption %1").arg(f.afterInterruption)
                       : f.atServedBytes
                           ? QStringLiteral("at %1 body bytes served").arg(f.atServedBytes)
                           : QStringLiteral("at part request %1").arg(f.atPartRequest);
        QString what = nameOf(f.kind);
        if (f.kind == FaultKind::ProxyKilled || f.kind == FaultKind::SlowSlot)
            what += QStringLiteral(" (slot %1)").arg(f.slot);
        if (f.kind == FaultKind::PartRemoved || f.kind == FaultKind::PartCut ||
            f.kind == FaultKind::PartDamaged)
            what += QStringLiteral(" (finished part #%1)").arg(f.partIndex);
        lines << QStringLiteral("fault %1 %2").arg(what, when);
    }
    return lines.join(QLatin1Char('\n'));
}
