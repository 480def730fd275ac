#pragma once

#include <QString>

// The folder of one soak run and the names the program uses in it: the output file, its part
// folder and its project file. With a disk of its own (a small tmpfs), when asked for and when
// this process may mount one.
class SoakFolder {
public:
    SoakFolder(const QString &path, qint64 diskBytes, bool keep);
    ~SoakFolder();
    SoakFolder(const SoakFolder &) = delete;
    SoakFolder &operator=(const SoakFolder &) = delete;

    const QString &path() const { return m_path; }
    bool hasOwnDisk() const { return m_mounted; }
    // Why no disk of its own could be made; empty when one was asked for and made, or none asked.
    const QString &diskNote() const { return m_diskNote; }
    QString output() const { return m_path + QStringLiteral("/out.bin"); }
    QString partFolder() const { return m_path + QStringLiteral("/out.tmp"); }
    QString projectFile() const { return m_path + QStringLiteral("/out.bin.pfg"); }
    // A file beside them that takes up the room of the disk.
    QString filler() const { return m_path + QStringLiteral("/filler"); }

private:
    QString m_path;
    bool m_mounted = false;
    bool m_keep = false;
    QString m_diskNote;
};
