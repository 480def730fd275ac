#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh folder for one test, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    // Full path of a file inside the folder.
    QString file(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// Permission bits of a file or folder, or -1 when it does not exist.
int modeOf(const QString &path);

// Reproducible bytes for test resources.
QByteArray randomBytes(qsizetype size, quint32 seed = 1);
