/*
 * Reads a folder's part files once and measures each against the bytes its number stands for in
 * the given version. Count and text come from the kept states, so they stay true to the moment of
 * take().
 */
#include "PartSnapshot.h"

#include <QDir>
#include <QFile>
#include <QStringList>

PartSnapshot PartSnapshot::take(const QString &folder, qint64 partBytes,
                                const QByteArray &version) {
    PartSnapshot snapshot;
    // Rounded up, so a short last part counts: 12,000,000 bytes in parts of 5,000,000 make 3.
    snapshot.m_partCount = int((version.size() + partBytes - 1) / partBytes);
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        bool ok = false;
        const int number = name.toInt(&ok);
        // The way back to text refuses names like "007", which toInt() accepts, so each number has
        // one file.
        if (!ok || number < 1 || name != QString::number(number))
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        PartState state;
        state.size = file.size();
        const qint64 start = qint64(number - 1) * partBytes;
        // Zero or negative for a number past the version's end, which leaves such a file neither
        // whole nor correct.
        const qint64 length = std::min(partBytes, qint64(version.size()) - start);
        state.whole = length > 0 && state.size == length;
        state.correct = state.whole && file.readAll() == version.mid(start, length);
        snapshot.m_parts.insert(number, state);
    }
    return snapshot;
}

int PartSnapshot::correctCount() const {
    int n = 0;
    for (const auto &p : m_parts)
        n += p.correct ? 1 : 0;
    return n;
}

QString PartSnapshot::describe() const {
    QStringList items;
    for (auto it = m_parts.begin(); it != m_parts.end(); ++it)
        items << QStringLiteral("%1:%2%3").arg(it.key()).arg(it->size).arg(
            it->correct ? QString() : QStringLiteral("!"));
    return QStringLiteral("%1 of %2 parts correct [%3]")
        .arg(correctCount())
        .arg(m_partCount)
        .arg(items.join(QLatin1Char(' ')));
}
