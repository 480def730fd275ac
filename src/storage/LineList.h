#pragma once

#include "storage/FileIo.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The program's line-list text format: one value per line, every line ended by CR LF, the
// meaning of a line given by its number. Text lines are UTF-8 bytes, stored without conversion.
class LineList {
public:
    // Splits at CR LF, a CR alone and an LF alone (LF CR is two breaks). A NUL ends the text; a
    // last line without a break counts; a final break does not start another line.
    static LineList parse(const QByteArray &bytes);
    // Every line followed by CR LF, the last one too.
    QByteArray serialize() const;

    // Reads the whole file. Throws "Datei <path> kann nicht geöffnet werden. <text>".
    static LineList load(const QString &path);
    // Replaces the file atomically. Throws "Datei "<path>" kann nicht erstellt werden. <text>".
    void save(const QString &path, QFileDevice::Permissions perms = PublicFilePermissions) const;

    void append(const QString &line);
    // Decimal, "-" before a negative value.
    void appendInt(int value);

    // Throws "Listenindex überschreitet das Maximum (<index>)" for a line the list lacks.
    QString line(int index) const;
    // line(), then the strict integer rule ("'<text>' ist kein gültiger Integerwert").
    int intLine(int index) const;
    int count() const { return int(m_lines.size()); }

private:
    QList<QByteArray> m_lines;
};
