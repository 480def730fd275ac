/*
 * Translates fault kinds to and from their printed names and sorts them by when they act and what
 * they touch. nameOf() holds the one table of names, and faultKindNamed() searches it through
 * AllFaultKinds, so the two directions cannot drift apart.
 */
#include "FaultKind.h"

QString nameOf(FaultKind kind) {
    switch (kind) {
    case FaultKind::Kill:
        return QStringLiteral("kill");
    case FaultKind::StopResume:
        return QStringLiteral("stop-resume");
    case FaultKind::ReplaceSameSize:
        return QStringLiteral("replace-same-size");
    case FaultKind::ReplaceOtherSize:
        return QStringLiteral("replace-other-size");
    case FaultKind::Shrink:
        return QStringLiteral("shrink");
    case FaultKind::Grow:
        return QStringLiteral("grow");
    case FaultKind::ValidatorsFlip:
        return QStringLiteral("validators-flip");
    case FaultKind::ValidatorsChange:
        return QStringLiteral("validators-change");
    case FaultKind::ProxyKilled:
        return QStringLiteral("proxy-killed");
    case FaultKind::SlowSlot:
        return QStringLiteral("slow-slot");
    case FaultKind::DiskFull:
        return QStringLiteral("disk-full");
    case FaultKind::ProjectUnwritable:
        return QStringLiteral("project-unwritable");
    case FaultKind::PartRemoved:
        return QStringLiteral("part-removed");
    case FaultKind::PartCut:
        return QStringLiteral("part-cut");
    case FaultKind::PartDamaged:
        return QStringLiteral("part-damaged");
    case FaultKind::FolderEmptied:
        return QStringLiteral("folder-emptied");
    case FaultKind::ServerGone:
        return QStringLiteral("server-gone");
    }
    // Reached only by a value outside the enumerators above.
    return QStringLiteral("?");
}

// The match is exact and case-sensitive: "kill" gives Kill, "Kill" gives nullopt. A kind left out
// of AllFaultKinds would not be found here even if nameOf() knows it.
std::optional<FaultKind> faultKindNamed(const QString &name) {
    for (const FaultKind kind : AllFaultKinds) {
        if (nameOf(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// FaultSchedule sorts by this answer, so a kind listed here has to be handled by
// FaultInjector::betweenRuns(), and the others by duringRun().
bool actsBetweenRuns(FaultKind kind) {
    switch (kind) {
    case FaultKind::PartRemoved:
    case FaultKind::PartCut:
    case FaultKind::PartDamaged:
    case FaultKind::FolderEmptied:
    case FaultKind::ServerGone:
        return true;
    default:
        return false;
    }
}

bool changesServerFile(FaultKind kind) {
    switch (kind) {
    case FaultKind::ReplaceSameSize:
    case FaultKind::ReplaceOtherSize:
    case FaultKind::Shrink:
    case FaultKind::Grow:
    case FaultKind::ValidatorsChange:
        return true;
    // ValidatorsFlip falls here too, so it does not count as a change of the file.
    default:
        return false;
    }
}
