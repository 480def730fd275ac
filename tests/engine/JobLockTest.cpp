#include "engine/disk/JobLock.h"
#include "common/AppError.h"
#include "engine/disk/JobFile.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include "support/ErrorText.h"
#include <QDir>
#include <QFile>
#include <fcntl.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Running =
    QStringLiteral("Dieser Download läuft bereits in einem anderen Zelvane-Fenster.");

// Runs `child` in a child process (only system calls there: the test's threads are not
// copied) and returns its exit status.
int inChild(const std::function<int()> &child) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches none of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What another program gets when it tries the folder's lock: 0 taken, 1 held by someone else.
int otherProgramLocks(const QByteArray &folder) {
    return inChild([&folder] {
        // The child opens the folder itself, because flock belongs to the open file: a descriptor
        // inherited over the fork would share the parent's lock and never meet it.
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return 2;
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno == EWOULDBLOCK ? 1 : 3;
    });
}

class JobLockTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so `dir` already exists here; it also has to
    // stay declared ahead of `folder`, whose initialiser uses it.
    JobLockTest() { QDir(dir.path()).mkdir(QStringLiteral("x.tmp")); }

    TempDir dir;
    const QString folder = dir.file(QStringLiteral("x.tmp"));
};

TEST_F(JobLockTest, OneJobPerFolderInThisProgramAndAnother) {
    // An optional, so that the moved-from lock can be destroyed below while the new owner lives
    // on.
    std::optional<JobLock> first;
    first.emplace(folder);
    EXPECT_TRUE(first->held());
    EXPECT_EQ(errorText([&] { JobLock second(folder); }), Running);
    EXPECT_EQ(otherProgramLocks(QFile::encodeName(folder)), 1);

    // The job file is replaced under the lock; the lock stays.
    JobRecord record;
    record.outputFile = dir.file(QStringLiteral("x.bin"));
    record.url = QStringLiteral("http://host/x.bin");
    record.partSizeMB = 1;
    record.partCount = 1;
    writeJobFile(folder, record);
    writeJobFile(folder, record);
    EXPECT_EQ(errorText([&] { JobLock second(folder); }), Running);

    JobLock moved = std::move(*first);
    // Destroying the moved-from object must not unlock what `moved` now holds.
    first.reset();
    EXPECT_EQ(errorText([&] { JobLock second(folder); }), Running) << "a move keeps the lock";
    moved.release();
    EXPECT_EQ(otherProgramLocks(QFile::encodeName(folder)), 0);
    EXPECT_TRUE(JobLock(folder).held());
}

TEST_F(JobLockTest, TheKernelReleasesTheLockOfAProgramThatWasKilled) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Encoded before the fork, which leaves the child with nothing but system calls.
    const QByteArray path = QFile::encodeName(folder);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
        const char locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &locked, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char locked = 0;
    // Blocks until the child has tried its lock, so the check below cannot run too early.
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(locked, 'y');
    EXPECT_EQ(errorText([&] { JobLock mine(folder); }), Running);

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been waited for, so its descriptors are closed and the kernel has dropped the
    // lock.
    EXPECT_TRUE(JobLock(folder).held());
}

TEST_F(JobLockTest, OnlyARealFolderIsLocked) {
    QFile::link(folder, dir.file(QStringLiteral("link.tmp")));
    EXPECT_EQ(errorText([&] { JobLock lock(dir.file(QStringLiteral("link.tmp"))); }),
              QStringLiteral("Der Teileordner %1 ist eine symbolische Verknüpfung; in ihn werden "
                             "keine Teile geschrieben")
                  .arg(dir.file(QStringLiteral("link.tmp"))));
    EXPECT_EQ(errorText([&] { JobLock lock(dir.file(QStringLiteral("missing.tmp"))); }),
              QStringLiteral("Datei nicht gefunden"));
}

} // namespace
