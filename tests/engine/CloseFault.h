#pragma once

#include <QString>

// Makes the close (or the sync) of chosen files fail, the way a network file system reports at the
// close a write it could not carry out. The test binary's own close() stands in for the C
// library's; while no fault is armed it only passes the call on.

// From now on, every close of a file whose path ends with `pathEnd` closes the file and then
// reports `err`.
void failCloseOf(const QString &pathEnd, int err);
// Back to plain closes.
void stopFailingClose();
// How many closes failed since the fault was armed.
int failedCloseCount();

// From now on, every fsync of a file whose path ends with `pathEnd` fails with `err`, as a disk
// that cannot keep what it was given reports it.
void failSyncOf(const QString &pathEnd, int err);
void stopFailingSync();
