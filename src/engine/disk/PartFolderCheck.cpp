#include "engine/disk/PartFolderCheck.h"

#include "engine/disk/PartFolder.h"

#include <algorithm>
#include <vector>

namespace {

bool lengthFits(qint64 size, int index, const PartLengths &lengths) {
    if (index < lengths.partCount - 1)
        return size == lengths.partBytes;
    if (lengths.lastBytes >= 0)
        return size == lengths.lastBytes;
    return lengths.lastMayBeLonger || size <= lengths.partBytes;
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
