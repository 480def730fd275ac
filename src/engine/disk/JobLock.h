#pragma once

#include "common/PosixIo.h"

#include <QString>

// One program per job: while a job runs, its part folder is locked, so that a second Zelvane
// that starts or resumes the same output refuses before it touches any of its files. The lock
// is the kernel's (flock on the folder itself): it outlives the atomic replacement of any file
// inside, and goes with the program however that ends, kill -9 included.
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

    bool held() const { return m_folder.valid(); }
    // Gives the lock up now; the destructor does the same.
    void release() { m_folder.reset(); }

private:
    UniqueFd m_folder;
};
