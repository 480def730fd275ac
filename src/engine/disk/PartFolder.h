#pragma once

#include "common/PosixIo.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <vector>

// The part folder is used only as a real folder: parts are never written through a symbolic link
// that someone put in its place, nor into whatever such a link points to.

// Whether the part folder exists. Throws AppError when something other than a folder stands at
// its name: "Der Teileordner <path> ist eine symbolische Verknüpfung ..." or "... ist kein Ordner".
bool partFolderExists(const QString &folder);

// Creates the part folder (one level) unless it exists; true when this call made it. Throws
// AppError as partFolderExists, or with the platform's file error when it cannot be made.
bool createPartFolder(const QString &folder);

// Flushes an opened folder, so that the names created, renamed or removed in it outlive a crash.
// Throws AppError with the platform's file error.
void syncFolder(int folderFd);

// A part file opened as a plain file, with its status at the open.
struct OpenedPartFile {
    UniqueFd fd;
    struct stat status;
};

// The part folder, opened once without following a link at its name: every name used through it
// lies inside that folder, and a link put in the folder's place later moves nothing elsewhere.
// It also holds the rule of the parts' names: "1" to the plan's count, written as the plan writes
// them (no sign, no leading zero). What it lists and removes is only what the folder holds, so a
// plan of any size costs no more than the files that are really there.
class PartFolder {
public:
    // How a caller reports a folder that cannot be opened (its errno); must throw.
    using OpenFailure = std::function<void(int err)>;

    // Opens `path`. Throws AppError as partFolderExists for a link or a file at its name, else
    // what `failed` throws (by default the platform's file error).
    explicit PartFolder(const QString &path, const OpenFailure &failed = {});

    // The number (from 1) a file of this name holds, when it is a part of a plan of `partCount`
    // parts; 0 when the name is no part's.
    static int partNumberOf(const QString &name, int partCount = std::numeric_limits<int>::max());
    static QByteArray nameOf(int partNumber) { return QByteArray::number(partNumber); }

    const QString &path() const { return m_path; }
    int fd() const { return m_fd.get(); }
    // The path of a file in the folder, for messages.
    QString pathOf(const QByteArray &name) const;
    void sync() const { syncFolder(m_fd.get()); }

    // Calls `each(number, status)` for everything the folder holds under the name of a part of a
    // plan of `partCount` parts, in no particular order, with the status of the name itself (a
    // link is not followed).
    void forEachPart(int partCount,
                     const std::function<void(int number, const struct stat &status)> &each) const;

    // Opens the file `name` in the folder with `access` (O_RDONLY, O_RDWR, or O_RDWR | O_CREAT),
    // never through a link and never blocking on a pipe or a device in its place. Throws
    // AppError: "Die Teildatei <path> ist eine symbolische Verknüpfung; sie wird nicht
    // <refusedAs>", "... ist keine gewöhnliche Datei", or the platform's error.
    OpenedPartFile open(const QByteArray &name, int access, const QString &refusedAs) const;

    // Removes a file of the folder; a file that is not there is fine. Whether it was removed.
    // Throws AppError with the platform's file error.
    bool remove(const QByteArray &name) const;
    // Removes what the folder holds under the names of parts `from` to `to` (no folder); whether
    // any went.
    bool removeParts(int from, int to) const;

private:
    QString m_path;
    UniqueFd m_fd;
};

// Puts parts `numbers` of `folder` on disk, their bytes and their names: they survive a crash
// from here on. Returns the parts that could not be synced with the platform's error text for
// the first of them; a part that is not there any more (its plan dropped it) is no failure. A
// folder that cannot be opened fails them all.
struct SyncFailures {
    std::vector<int> parts;
    QString error;
};
SyncFailures syncParts(const QString &folder, const std::vector<int> &numbers);

// Removes what `folder` holds under the names of parts `from` to `to` (no folder), then, when
// `joinedFileToo`, the join's file. Failures are not reported, and the first one ends it: a part
// left behind is replaced by the next download of it.
void removePartFiles(const QString &folder, int from, int to, bool joinedFileToo = false);
