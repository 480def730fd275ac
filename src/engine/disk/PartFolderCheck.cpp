/*
 * Works out from the lengths of the files in a part folder which parts are there and which have to
 * be fetched. findIncompleteParts only reports, while checkPartsForResume decides what a resume
 * keeps and may shorten files on disk for it. Both leave out the leading parts that are already in
 * the joined file. Indexes count from 0 but file names from 1, hence the conversions. No file's
 * bytes are read here: a recorded checksum is passed on with the result, not compared.
 */
#include "engine/disk/PartFolderCheck.h"

#include "common/PlatformErrors.h"
#include "engine/disk/PartFolder.h"
#include "engine/disk/PartJoiner.h"
#include "engine/plan/PartPlan.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// The pair is the exact length and the upper limit, -1 standing for unknown. With 4 parts of 100
// bytes and lastBytes 30, index 2 gives 100 and 100, index 3 gives 30 and 30. With lastBytes -1,
// index 3 gives -1 and 100, or -1 twice when it may be longer.
PartLengths::End PartLengths::endOf(int index) const {
    if (index < partCount - 1)
        return {partBytes, partBytes};
    if (lastBytes >= 0)
        return {lastBytes, lastBytes};
    return {-1, lastMayBeLonger ? -1 : partBytes};
}

bool PartLengths::fits(qint64 size, int index) const {
    const End end = endOf(index);
    return end.exact >= 0 ? size == end.exact : end.atMost < 0 || size <= end.atMost;
}

IncompleteParts findIncompleteParts(const QString &partFolder, const PartLengths &lengths) {
    std::vector<int> complete;
    PartFolder(partFolder).forEachPart(lengths.partCount, [&](int number, const struct stat &st) {
        const int index = number - 1;
        if (index >= lengths.joinedParts && S_ISREG(st.st_mode) && lengths.fits(st.st_size, index))
            complete.push_back(index);
    });
    // The folder lists in no order, and the loop below walks the plan and this list side by side.
    std::sort(complete.begin(), complete.end());

    IncompleteParts result;
    const int first = std::clamp(lengths.joinedParts, 0, std::max(lengths.partCount, 0));
    // Calculated rather than counted in the loop, which stops at MaxListed. With 10 parts, 3
    // joined and indexes 4 and 7 complete, the count is 10 - 3 - 2 = 5, and the list is 3, 5, 6,
    // 8, 9 if the limit allows.
    result.count = qint64(lengths.partCount) - first - qint64(complete.size());
    auto next = complete.begin();
    for (int index = first; index < lengths.partCount && result.first.size() < result.MaxListed;
         ++index) {
        if (next != complete.end() && *next == index)
            ++next;
        else
            result.first.append(index);
    }
    return result;
}

namespace {

void cutBack(const PartFolder &folder, const QByteArray &name, qint64 length) {
    const OpenedPartFile file = folder.open(name, O_RDWR, QStringLiteral("gekürzt"));
    // The fsync puts the shorter length on disk before the caller counts the file as held.
    if (::ftruncate(file.fd.get(), length) != 0 || ::fsync(file.fd.get()) != 0)
        throwFileError(errno);
}

// How many parts the joined file still holds of the `recorded` ones.
int joinedPartsHeld(const PartFolder &folder, const QString &outputFile,
                    const PartLengths &lengths) {
    // std::clamp needs a lower bound not above the upper one, so partCount must not be negative.
    const int recorded = std::clamp(lengths.joinedParts, 0, lengths.partCount);
    if (recorded == 0)
        return 0;
    struct stat st {};
    if (::fstatat(folder.fd(), JoinedFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Every part joined and the joined file gone: it became the output.
        return recorded == lengths.partCount && QFileInfo::exists(outputFile) ? recorded : 0;
    }
    if (!S_ISREG(st.st_mode))
        return 0;
    // Rounds down, so a part only half appended does not count: 350 bytes at 100 a part are 3.
    // partBytes must not be 0.
    const qint64 fullParts = st.st_size / lengths.partBytes;
    if (recorded < lengths.partCount)
        return int(std::min<qint64>(recorded, fullParts));
    // Every part joined: the file's end is the resource's, where that is known.
    const qint64 size = lengths.lastBytes >= 0
                            ? qint64(lengths.partCount - 1) * lengths.partBytes + lengths.lastBytes
                            : -1;
    if (size >= 0 && st.st_size > size)
        cutBack(folder, JoinedFileName, size);
    // With 4 parts of 100 and a last one of 30, 330 bytes hold all 4, 320 bytes hold 3 and 250
    // hold 2. With the last length unknown, any byte past 300 counts as the last part. After a
    // cut, st still has the old, larger size, which passes the test too.
    const qint64 lastStart = qint64(lengths.partCount - 1) * lengths.partBytes;
    const bool lastHeld = size >= 0 ? st.st_size >= size : st.st_size > lastStart;
    return lastHeld ? recorded : int(std::min<qint64>(recorded - 1, fullParts));
}

} // namespace

HeldParts checkPartsForResume(const QString &partFolder, const QString &outputFile,
                              const PartLengths &lengths, const RecordedParts &recorded,
                              bool openEnd) {
    HeldParts held;
    const PartFolder folder(partFolder);
    held.joinedParts = joinedPartsHeld(folder, outputFile, lengths);
    held.partCount = lengths.partCount;

    // While the end is open a recorded part past the recorded count is the plan's as well.
    const int looked = openEnd ? MaxPartCount : lengths.partCount;
    std::vector<std::pair<int, qint64>> found;
    folder.forEachPart(looked, [&](int number, const struct stat &st) {
        const int index = number - 1;
        if (index >= held.joinedParts && S_ISREG(st.st_mode))
            found.emplace_back(index, qint64(st.st_size));
    });
    std::sort(found.begin(), found.end());

    for (const auto &[index, size] : found) {
        // A part past the recorded count has no length in the plan, so it is measured as a full
        // one.
        const PartLengths::End end = index < lengths.partCount
                                         ? lengths.endOf(index)
                                         : PartLengths::End{lengths.partBytes, lengths.partBytes};
        // A part no record names was in transfer, or its bytes were never put on disk: its
        // length alone cannot tell that they are what was fetched.
        const auto kept = recorded.find(index);
        if (kept == recorded.end())
            continue;
        qint64 length = size;
        if (end.atMost >= 0 && size > end.atMost) {
            cutBack(folder, PartFolder::nameOf(index + 1), end.atMost);
            length = end.atMost;
        }
        // The recorded length goes before the plan's. If neither is known, any file that is not
        // empty is kept. At 100 bytes a part, a file of 120 is cut to 100 and kept, while one of
        // 80 is left out.
        const qint64 expected = kept->second.length >= 0 ? kept->second.length : end.exact;
        if (expected >= 0 ? length != expected : length <= 0)
            continue; // lost bytes: fetched again
        PartDigest digest = kept->second;
        digest.length = length;
        held.complete.emplace(index, digest);
    }
    // Parts recorded past the old count extend the plan: a highest index of 11 makes it at least
    // 12 parts.
    if (openEnd && !held.complete.empty())
        held.partCount = std::max(held.partCount, held.complete.rbegin()->first + 1);

    // Everything past the last complete part is fetched as new; the gaps before it again.
    held.firstIncomplete = held.complete.empty()
                               ? held.joinedParts
                               : std::max(held.joinedParts, held.complete.rbegin()->first + 1);
    held.firstIncomplete = std::min(held.firstIncomplete, held.partCount);
    // The gaps between the joined parts and firstIncomplete. With 2 joined and indexes 3 and 5
    // complete, firstIncomplete is 6 and 6 - 2 - 2 = 2 are missing, namely 2 and 4.
    const qint64 missing =
        qint64(held.firstIncomplete) - held.joinedParts - qint64(held.complete.size());
    for (int index = held.joinedParts; index < held.firstIncomplete; ++index) {
        if (held.complete.count(index))
            continue;
        // True at the first gap or not at all, so "again" is still empty here. In the example
        // above, a limit of 1 would set firstIncomplete to 2.
        if (missing > HeldParts::MaxAgain) {
            // Too many to list: everything from the first of them is fetched.
            held.firstIncomplete = index;
            // Complete parts beyond that gap are dropped from the result so that they are not both
            // held and fetched; their files stay where they are.
            std::erase_if(held.complete, [index](const auto &part) { return part.first > index; });
            break;
        }
        held.again.push_back(index);
    }
    return held;
}
