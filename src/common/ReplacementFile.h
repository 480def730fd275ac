#pragma once

#include "common/PosixIo.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Renaming onto a symbolic link would replace the link; the file at the end of the chain is the
// one meant. `path` itself when it is no link.
QString finalTarget(const QString &path);

// A new version of a file, written under a temporary name beside it and put in its place in one
// step once it is complete and on disk. Until then the old file, if any, stays as it was, and a
// crash or a full disk leaves no half-written file under the name. A temporary file that is not
// committed is removed when the object goes.
class ReplacementFile {
public:
    enum class LinkAtPath {
        Follow,  // the file a link at the path names gets the data; the link stays a link
        Replace, // a link at the path is replaced by the file; whatever it named stays as it was
    };
    enum class TempName {
        Unique, // ".<name>.<random>.tmp": writers of the same file never meet
        // ".<name>.zelvane.tmp": what a killed writer left there is removed by the next one, so
        // a large file's leftover does not stay for good
        Fixed,
    };
    explicit ReplacementFile(const QString &path, LinkAtPath link = LinkAtPath::Follow,
                             TempName tempName = TempName::Unique);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Creates the temporary file with `perms` (less the process umask): errno or 0.
    int create(QFileDevice::Permissions perms);
    int fd() const { return m_fd.get(); }
    // Flushes the data to disk, closes the file and renames it over the target: errno or 0.
    int commit();

private:
    QString m_target;
    TempName m_tempNaming;
    QByteArray m_tempName;
    UniqueFd m_fd;
};
