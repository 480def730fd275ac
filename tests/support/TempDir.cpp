/*
 * Gives tests a temporary folder with file helpers that throw on failure, plus seeded bytes and a
 * permission lookup.
 */
#include "support/TempDir.h"

#include <QFile>
#include <QRandomGenerator>
#include <stdexcept>
#include <sys/stat.h>

TempDir::TempDir() {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

void TempDir::write(const QString &name, const QByteArray &bytes) const {
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray TempDir::read(const QString &name) const {
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file");
    return f.readAll();
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    // Rounds up to whole 32-bit words: 5 bytes need (5 + 3) / 4 = 2 words, of which the return
    // copies the first 5 bytes.
    QList<quint32> words((size + 3) / 4);
    gen.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

int modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type but keeps the set-id and sticky bits.
    return int(st.st_mode & 07777);
}
