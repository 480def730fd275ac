#pragma once

#include "FaultKind.h"
#include "SoakScale.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// What stands behind one of the two slots.
enum class SlotPath {
    Direct,
    RealProxy, // tinyproxy
    DeadProxy, // a port where nothing listens
    OwnProxy,  // the test server's proxy, fast until a slow-slot fault
    SlowProxy, // the test server's proxy, slow from the start
};
QString nameOf(SlotPath path);

// Which validators the server's answers carry.
enum class ValidatorSet { None, ETag, LastModified, Both };
QString nameOf(ValidatorSet set);

// One fault and the moment it comes: a fault that acts while the driver runs comes as the
// server receives its atPartRequest-th part request of the job (counted from 1, every Range
// request), or, when atServedBytes is set, once the server has sent that many body bytes in the
// job, in the middle of a part; one that acts between runs comes after the afterInterruption-th
// kill or stop.
struct PlannedFault {
    FaultKind kind = FaultKind::Kill;
    int atPartRequest = 0;
    qint64 atServedBytes = 0;
    int afterInterruption = 0;
    int slot = 0;      // 1 or 2 for slot faults
    int partIndex = 0; // which finished part a part fault picks (modulo those on disk)
    quint32 salt = 0;  // the bytes a fault writes
};

// Everything one seed decides: the file, the plan, the paths and the faults.
struct SoakScenario {
    quint64 seed = 0;
    qint64 fileBytes = 0;
    bool sizeTold = true;
    ValidatorSet validators = ValidatorSet::Both;
    bool alternatingNodes = false; // the answers alternate between two nodes' validators
    int partSizeMB = 1;
    SlotPath paths[2] = {SlotPath::Direct, SlotPath::Direct};
    QList<PlannedFault> faults; // in the order they come
    SoakScale scale;

    int partCount() const;
    bool hasFault(FaultKind kind) const;
    // One line per fact, the same for the same seed.
    QString describe() const;
};
