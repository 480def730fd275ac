#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// What one part file held at a moment, measured against a version of the server's file.
struct PartState {
    qint64 size = 0;
    bool whole = false;   // the length of its range in that version
    bool correct = false; // whole, and the bytes of that version
};

// The part files of a folder by their number, each against `version` in parts of `partBytes`.
// Files that are no part's (the job file, temporary files) are left out.
class PartSnapshot {
public:
    static PartSnapshot take(const QString &folder, qint64 partBytes, const QByteArray &version);

    const QMap<int, PartState> &parts() const { return m_parts; }
    int correctCount() const;
    // Whether every part of the version is there and correct.
    bool holdsEveryPart() const { return m_partCount > 0 && correctCount() == m_partCount; }
    QString describe() const;

private:
    QMap<int, PartState> m_parts;
    int m_partCount = 0;
};
