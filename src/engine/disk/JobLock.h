#pragma once

#include "engine/disk/PartFolder.h"

#include <QString>
#include <optional>

// One program per job: while a job runs, its part folder is locked, so that a second Zelvane
// that starts or resumes the same output refuses before it touches any of its files. The lock
// is the kernel's (flock on the folder itself): it outlives the atomic replacement of any file
// inside, and goes with the program however that ends, kill -9 included. Only the holder of the
// lock removes the folder, and only while it holds it; whoever opened the folder before that
// finds its lock stale.
class JobLock {
public:
    // No lock.
    JobLock() = default;
    // Locks `partFolder`, which must exist. Throws AppError "Dieser Download läuft bereits in
    // einem anderen Zelvane-Fenster." when another program (or another JobLock of this one)
    // holds it; as partFolderExists when a link or a file stands at its name; the platform's
    // file error when it cannot be opened. On a file system without such locks the job runs
    // unguarded (held() is false) rather than not at all.
    explicit JobLock(const QString &partFolder);

    JobLock(JobLock &&) noexcept = default;
    JobLock &operator=(JobLock &&) noexcept = default;

    // A lock moved away leaves a folder without its descriptor behind.
    bool held() const { return m_folder && m_folder->fd() >= 0; }
    // The lock was taken on a folder that its holder removed (or replaced) meanwhile: nothing is
    // held, and the folder at the name is to be made and locked again.
    bool stale() const { return m_stale; }
    // Gives the lock up now; the destructor does the same.
    void release() { m_folder.reset(); }

private:
    std::optional<PartFolder> m_folder;
    bool m_stale = false;
};
