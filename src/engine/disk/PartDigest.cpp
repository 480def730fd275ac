/*
 * Computes a part's length and XXH3 checksum, either from bytes passed to PartHasher as they are
 * written or by reading a file back through the same hasher, so equal bytes give equal digests
 * both ways. PartDigest::matches uses the second way to compare a file with an earlier digest.
 */
#include "engine/disk/PartDigest.h"

#include "common/PosixIo.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

struct PartHasher::State {
    XXH3_state_t *xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

PartHasher::PartHasher() : m_state(std::make_unique<State>()) {
    if (!m_state->xxh)
        throw std::bad_alloc();
    // The state has to be reset once before the first update.
    XXH3_64bits_reset(m_state->xxh);
}

// Defined here because unique_ptr can delete State only where the type is complete.
PartHasher::~PartHasher() = default;

void PartHasher::add(const char *data, qsizetype size) {
    XXH3_64bits_update(m_state->xxh, data, size_t(size));
    m_length += size;
}

PartDigest PartHasher::digest() const {
    return PartDigest{m_length, XXH3_64bits_digest(m_state->xxh), true};
}

std::optional<PartDigest> PartDigest::of(const QString &partFile) {
    // A part file is a plain file of ours; a link in its place is not followed, and a pipe put
    // there does not block the reader.
    UniqueFd fd(::open(QFile::encodeName(partFile).constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The status comes from the open descriptor, so the file judged is the file read.
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return ofOpen(fd.get());
}

std::optional<PartDigest> PartDigest::ofOpen(int fd) {
    PartHasher hasher;
    std::vector<char> buffer(1 << 20);
    // Short reads are fine, since the offset moves by what arrived: 2.5 MiB may come as 1, 1 and
    // 0.5 MiB, then 0 ends it.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return hasher.digest();
        hasher.add(buffer.data(), n);
        at += n;
    }
}

bool PartDigest::matches(const QString &partFile) const {
    // This holds even when the file is missing.
    if (length < 0)
        return true;
    if (!known) {
        struct stat st {};
        return ::lstat(QFile::encodeName(partFile).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
               st.st_size == length;
    }
    const auto now = of(partFile);
    return now && *now == *this;
}
