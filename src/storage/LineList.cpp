/*
 * Converts between raw file bytes and a list of UTF-8 lines addressed by zero-based index. Loading
 * and saving only join parse and serialize to the file functions, so size limits and atomic
 * replacement come from there.
 */
#include "storage/LineList.h"

#include "common/AppError.h"
#include "common/StrictInt.h"

LineList LineList::parse(const QByteArray &bytes) {
    LineList list;
    const qsizetype nul = bytes.indexOf('\0');
    const qsizetype end = nul < 0 ? bytes.size() : nul;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        list.m_lines.append(bytes.mid(start, i - start));
        // CR LF is consumed as one break, so "a\r\n\nb" gives "a", an empty line and "b". The
        // bound check keeps the look-ahead in front of the end or the NUL.
        i += (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    // After a final break `start` equals `end`, so "a\r\n" stays one line.
    if (start < end)
        list.m_lines.append(bytes.mid(start, end - start));
    return list;
}

QByteArray LineList::serialize() const {
    QByteArray out;
    for (const QByteArray &line : m_lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

LineList LineList::load(const QString &path) {
    return parse(readWholeFile(path));
}

void LineList::save(const QString &path, QFileDevice::Permissions perms) const {
    writeFileAtomically(path, serialize(), perms);
}

void LineList::append(const QString &line) {
    m_lines.append(line.toUtf8());
}

void LineList::appendInt(int value) {
    m_lines.append(QByteArray::number(value));
}

QString LineList::line(int index) const {
    if (index < 0 || index >= m_lines.size())
        throw AppError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
    return QString::fromUtf8(m_lines[index]);
}

int LineList::intLine(int index) const {
    return strictToInt(line(index));
}
