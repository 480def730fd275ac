#include "engine/disk/PartFolderCheck.h"

#include "common/PlatformErrors.h"
#include "engine/disk/PartFolder.h"
#include "engine/disk/PartJoiner.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The length part `index` must have, or -1 when any length up to `atMost` will do.
struct PartEnd {
    qint64 exact = -1;
    qint64 atMost = -1; // -1: no bound at all (a whole resource of unknown size)
};

PartEnd endOf(int index, const PartLengths &lengths) {
    if (index < lengths.partCount - 1)
        return {lengths.partBytes, lengths.partBytes};
    if (lengths.lastBytes >= 0)
        return {lengths.lastBytes, lengths.lastBytes};
    return {-1, lengths.lastMayBeLonger ? -1 : lengths.partBytes};
}

bool lengthFits(qint64 size, int index, const PartLengths &lengths) {
    const PartEnd end = endOf(index, lengths);
    return end.exact >= 0 ? size == end.exact : end.atMost < 0 || size <= end.atMost;
}

} // namespace

IncompleteParts findIncompleteParts(const QString &partFolder, const PartLengths &lengths) {
    std::vector<int> complete;
    PartFolder(partFolder).forEachPart(lengths.partCount, [&](int number, const struct stat &st) {
        const int index = number - 1;
        if (index >= lengths.joinedParts && S_ISREG(st.st_mode) &&
            lengthFits(st.st_size, index, lengths))
            complete.push_back(index);
    });
    std::sort(complete.begin(), complete.end());

    IncompleteParts result;
    const int first = std::clamp(lengths.joinedParts, 0, std::max(lengths.partCount, 0));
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
    if (::ftruncate(file.fd.get(), length) != 0 || ::fsync(file.fd.get()) != 0)
        throwFileError(errno);
}

// How many parts the joined file still holds of the `recorded` ones.
int joinedPartsHeld(const PartFolder &folder, const QString &outputFile,
                    const PartLengths &lengths) {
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
    const qint64 fullParts = st.st_size / lengths.partBytes;
    if (recorded < lengths.partCount)
        return int(std::min<qint64>(recorded, fullParts));
    // Every part joined: the file's end is the resource's, where that is known.
    const qint64 size = lengths.lastBytes >= 0
                            ? qint64(lengths.partCount - 1) * lengths.partBytes + lengths.lastBytes
                            : -1;
    if (size >= 0 && st.st_size > size)
        cutBack(folder, JoinedFileName, size);
    const qint64 lastStart = qint64(lengths.partCount - 1) * lengths.partBytes;
    const bool lastHeld = size >= 0 ? st.st_size >= size : st.st_size > lastStart;
    return lastHeld ? recorded : int(std::min<qint64>(recorded - 1, fullParts));
}

} // namespace

HeldParts checkPartsForResume(const QString &partFolder, const QString &outputFile,
                              const PartLengths &lengths, int firstIncomplete) {
    HeldParts held;
    const PartFolder folder(partFolder);
    held.joinedParts = joinedPartsHeld(folder, outputFile, lengths);
    held.firstIncomplete = std::clamp(firstIncomplete, held.joinedParts, lengths.partCount);

    // The parts recorded complete that are on disk with a fitting length, in the plan's order.
    std::vector<int> present;
    folder.forEachPart(held.firstIncomplete, [&](int number, const struct stat &st) {
        const int index = number - 1;
        if (index < held.joinedParts || !S_ISREG(st.st_mode))
            return;
        const PartEnd end = endOf(index, lengths);
        if (end.exact >= 0 && st.st_size < end.exact)
            return; // short: fetched again
        if (end.atMost >= 0 && st.st_size > end.atMost)
            cutBack(folder, PartFolder::nameOf(number), end.atMost);
        present.push_back(index);
    });
    std::sort(present.begin(), present.end());

    const qint64 missing = qint64(held.firstIncomplete) - held.joinedParts - qint64(present.size());
    auto next = present.begin();
    for (int index = held.joinedParts; index < held.firstIncomplete; ++index) {
        if (next != present.end() && *next == index) {
            ++next;
            continue;
        }
        if (missing > HeldParts::MaxAgain) {
            // Too many to list: everything from the first of them is fetched.
            held.firstIncomplete = index;
            break;
        }
        held.again.push_back(index);
    }
    return held;
}
