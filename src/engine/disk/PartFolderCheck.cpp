#include "engine/disk/PartFolderCheck.h"

#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

// The index of a part file's name ("1" to partCount, written as the plan writes it), or -1.
int partIndexOf(const QString &name, int partCount) {
    if (name.isEmpty() || name.size() > 10 || name.front() == QLatin1Char('0'))
        return -1;
    bool ok = false;
    const qint64 number = name.toLongLong(&ok);
    if (!ok || number < 1 || number > partCount || QString::number(number) != name)
        return -1;
    return int(number - 1);
}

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
    QDirIterator it(partFolder, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const int index = partIndexOf(info.fileName(), lengths.partCount);
        if (index >= lengths.joinedParts && info.isFile() && !info.isSymLink() &&
            lengthFits(info.size(), index, lengths))
            complete.push_back(index);
    }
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
