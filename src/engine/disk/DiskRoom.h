#pragma once

#include <QString>
#include <functional>

// The room on the disk a download may take, checked before the work, so that a large file does
// not fail for lack of room after hours of transfer.

// Free room in bytes for an ordinary user on the file system that holds `path` (a folder or a
// file; for a name that does not exist yet, the nearest folder above it that does), or -1 when
// the system cannot tell.
qint64 freeRoomAt(const QString &path);

using FreeRoomSource = std::function<qint64(const QString &path)>;
// Prints a size in megabytes, to one decimal, as the window's messages do ("2.040,0").
using MegabytesText = std::function<QString(double megabytes)>;

// Throws AppError when `neededBytes` do not fit into the free room at `path`, naming both:
// "Auf dem Datenträger von "<folder>" ist nicht genug Platz für den Download: nötig sind
// 2.040,0 MBytes, frei sind 1.500,0 MBytes." The needed figure is rounded up and the free one
// down, so they never look equal. Room the system cannot tell is not checked: the writes then
// report a full disk themselves.
void checkDiskRoom(const QString &path, qint64 neededBytes, const MegabytesText &megabytes,
                   const FreeRoomSource &freeRoom = freeRoomAt);

// The bytes the plain files directly inside `folder` hold (0 when there is no such folder): what
// a job already has on the disk when it resumes.
qint64 bytesInFolder(const QString &folder);
