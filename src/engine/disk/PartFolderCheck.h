#pragma once

#include <QList>
#include <QString>

// What the join finds in the part folder before it copies anything.
struct IncompleteParts {
    // How many parts are missing or of a length that cannot be right.
    qint64 count = 0;
    // The first of them (indexes from 0), at most MaxListed: enough to name and to resume from.
    QList<int> first;

    static constexpr int MaxListed = 10;
};

// The lengths the parts of a plan must have.
struct PartLengths {
    int partCount = 0;
    qint64 partBytes = 0;
    // The last part's exact length, or -1: at most partBytes, or any length when
    // `lastMayBeLonger` (a single part that holds a whole resource of unknown size).
    qint64 lastBytes = -1;
    bool lastMayBeLonger = false;
    // Parts already in the joined file of an interrupted join: their files are gone for good and
    // are not looked for.
    int joinedParts = 0;
};

// Checks the part files "1" to partCount in `partFolder`. Looks only at what the folder holds,
// so a plan of any size costs no more than the files that are really there.
IncompleteParts findIncompleteParts(const QString &partFolder, const PartLengths &lengths);
