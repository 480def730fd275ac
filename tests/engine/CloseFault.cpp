/*
 * Defines fsync and close for the whole binary, each passing the call to the kernel unless a fault
 * is armed and the descriptor's path has the chosen ending. Arming stores path end and error first
 * and sets the flag last, so a call that sees the flag sees both.
 */
#include "CloseFault.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> armed{false};
std::string failingPathEnd; // written only while not armed
int failingError = 0;
std::atomic<int> failures{0};

std::atomic<bool> syncArmed{false};
std::string failingSyncPathEnd; // written only while not armed
int failingSyncError = 0;

// Asks /proc for the path behind the descriptor; an unlinked file reads as "name (deleted)" and no
// longer matches its ending.
bool endsWith(int fd, const std::string &end) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path);
    // readlink cuts silently, so a full buffer may lack the real ending and counts as no match.
    if (n <= 0 || size_t(n) >= sizeof path)
        return false;
    const std::string_view target(path, size_t(n));
    return target.size() >= end.size() && target.substr(target.size() - end.size()) == end;
}

} // namespace

extern "C" int fsync(int fd) {
    if (syncArmed.load(std::memory_order_acquire) && endsWith(fd, failingSyncPathEnd)) {
        errno = failingSyncError;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

void failSyncOf(const QString &pathEnd, int err) {
    syncArmed.store(false);
    failingSyncPathEnd = QFile::encodeName(pathEnd).toStdString();
    failingSyncError = err;
    syncArmed.store(true, std::memory_order_release);
}

void stopFailingSync() {
    syncArmed.store(false);
}

extern "C" int close(int fd) {
    // Looked up before the close, which takes the /proc link away.
    const bool fail = armed.load(std::memory_order_acquire) && endsWith(fd, failingPathEnd);
    const int result = int(::syscall(SYS_close, fd));
    // A real failure keeps its own errno and is not counted.
    if (!fail || result != 0)
        return result;
    ++failures;
    errno = failingError;
    return -1;
}

void failCloseOf(const QString &pathEnd, int err) {
    armed.store(false);
    failingPathEnd = QFile::encodeName(pathEnd).toStdString();
    failingError = err;
    failures.store(0);
    armed.store(true, std::memory_order_release);
}

void stopFailingClose() {
    armed.store(false);
}

int failedCloseCount() {
    return failures.load();
}
