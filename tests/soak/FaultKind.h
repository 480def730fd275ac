#pragma once

#include <QString>
#include <array>
#include <optional>

// Every kind of fault the soak injects into a download. The names are what the soak prints and
// what --exclude takes.
enum class FaultKind {
    Kill,              // kill -9 of the driver
    StopResume,        // "Download beenden", then "Projekt laden"
    ReplaceSameSize,   // the server's file rewritten in place, same size, new validators
    ReplaceOtherSize,  // another file of another size at the URL
    Shrink,            // the file cut to a shorter length
    Grow,              // bytes appended to the file
    ValidatorsFlip,    // from now on the answers alternate between two nodes' validators
    ValidatorsChange,  // the validators change once, the bytes stay (a re-deploy)
    ProxyKilled,       // one slot's proxy dies
    SlowSlot,          // one slot's path becomes slow
    DiskFull,          // the disk of the output fills up (a small tmpfs)
    ProjectUnwritable, // the project file cannot be written
    PartRemoved,       // a finished part file removed while the job is stopped
    PartCut,           // a finished part file truncated while the job is stopped
    PartDamaged,       // bytes of a finished part file changed while the job is stopped
    FolderEmptied,     // every file of the part folder removed while the job is stopped
    ServerGone,        // the server is down during a resume
};

inline constexpr std::array AllFaultKinds{
    FaultKind::Kill,
    FaultKind::StopResume,
    FaultKind::ReplaceSameSize,
    FaultKind::ReplaceOtherSize,
    FaultKind::Shrink,
    FaultKind::Grow,
    FaultKind::ValidatorsFlip,
    FaultKind::ValidatorsChange,
    FaultKind::ProxyKilled,
    FaultKind::SlowSlot,
    FaultKind::DiskFull,
    FaultKind::ProjectUnwritable,
    FaultKind::PartRemoved,
    FaultKind::PartCut,
    FaultKind::PartDamaged,
    FaultKind::FolderEmptied,
    FaultKind::ServerGone,
};

QString nameOf(FaultKind kind);
std::optional<FaultKind> faultKindNamed(const QString &name);

// Faults that act on the part folder or the server while no driver runs: each follows an
// interruption (a kill or a stop) and comes before the resume after it.
bool actsBetweenRuns(FaultKind kind);
// Faults that change the bytes or the validators the server gives for its file.
bool changesServerFile(FaultKind kind);
