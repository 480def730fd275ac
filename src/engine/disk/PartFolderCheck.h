#pragma once

#include "engine/disk/PartDigest.h"

#include <QList>
#include <QString>
#include <map>
#include <vector>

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

    // The length part `index` must have (`exact`), or -1 when any length up to `atMost` will
    // do; `atMost` -1: no bound at all (a whole resource of unknown size).
    struct End {
        qint64 exact = -1;
        qint64 atMost = -1;
    };
    End endOf(int index) const;
    // Whether a file of `size` bytes can be part `index` of the plan.
    bool fits(qint64 size, int index) const;

    // The lengths of a plan of `partCount` parts of `partBytes` over a resource of `size` bytes
    // (-1: unknown).
    static PartLengths of(int partCount, qint64 partBytes, qint64 size, int joinedParts) {
        PartLengths lengths;
        lengths.partCount = partCount;
        lengths.partBytes = partBytes;
        if (size >= 0)
            lengths.lastBytes = size - qint64(partCount - 1) * partBytes;
        lengths.lastMayBeLonger = partCount == 1;
        lengths.joinedParts = joinedParts;
        return lengths;
    }
};

// Checks the part files "1" to partCount in `partFolder`. Looks only at what the folder holds,
// so a plan of any size costs no more than the files that are really there.
IncompleteParts findIncompleteParts(const QString &partFolder, const PartLengths &lengths);

// What a resume finds of its plan on disk, and what it fetches again.
struct HeldParts {
    // Parts the joined file of an interrupted join still holds: at most what its record counts.
    int joinedParts = 0;
    // The plan's parts: the recorded count, grown to the recorded parts past it while the
    // resource's end is open. Never fewer than recorded.
    int partCount = 0;
    // The parts (from 0) complete on disk and what each holds: the recorded ones found with
    // their length.
    std::map<int, PartDigest> complete;
    // Every part from here on is fetched; the parts before it are complete or in `again`.
    int firstIncomplete = 0;
    // Parts (indexes from 0) before firstIncomplete that are not complete, at most MaxAgain of
    // them: they are fetched again, and only they.
    std::vector<int> again;

    static constexpr int MaxAgain = 1000;
};

// A part the record names complete; its length -1 when the record does not keep it (a record
// of the first format), and then the plan's lengths decide.
using RecordedParts = std::map<int, PartDigest>;

// Looks at what a resume of a plan with `lengths` finds on disk, when its record counts
// `lengths.joinedParts` parts in the joined file and names the parts in `recorded` complete: the
// joined file keeps the parts whose bytes it still holds; each part recorded complete must be
// there with its length; a part no record names is fetched again, whatever its length (it was
// in transfer, or never put on disk). `openEnd`: nobody told the resource's size, so recorded
// parts past the plan's count belong to it too. Mends what needs no byte from the server: a
// recorded part file longer than its part is cut back to it (the excess lies beyond its range),
// and so is a joined file of every part that is longer than the resource's known size; a part or
// a joined file whose end is unknown is never cut. More missing parts than MaxAgain move
// firstIncomplete back to the first of them instead. `outputFile` tells a join that got to its
// end from a lost joined file. Throws AppError when a part cannot be cut back.
HeldParts checkPartsForResume(const QString &partFolder, const QString &outputFile,
                              const PartLengths &lengths, const RecordedParts &recorded,
                              bool openEnd);
