#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>

// What a complete part file held when it was complete: its length and an XXH3 checksum of all
// its bytes. Taken as the bytes are written, so nothing is read back for it, and kept in the job
// file, so that bytes damaged on this disk are told from a file changed on the server also
// after a resume, and are never joined.
struct PartDigest {
    qint64 length = -1;
    // 0 with `known` false: a part recorded by a version that took no checksum.
    std::uint64_t checksum = 0;
    bool known = false;

    bool operator==(const PartDigest &) const = default;

    // The digest of `partFile` as it is now, read whole; nullopt when it cannot be read (or is a
    // link or no plain file).
    static std::optional<PartDigest> of(const QString &partFile);
    // The digest of the plain file open at `fd`, read from its start without moving its offset.
    static std::optional<PartDigest> ofOpen(int fd);
    // Whether `partFile` still holds what this digest describes. A digest without a checksum
    // can only speak for the length, and one without a length for nothing.
    bool matches(const QString &partFile) const;
};

// Takes the digest of bytes as they pass, in any number of pieces.
class PartHasher {
public:
    PartHasher();
    ~PartHasher();
    PartHasher(const PartHasher &) = delete;
    PartHasher &operator=(const PartHasher &) = delete;

    void add(const char *data, qsizetype size);
    PartDigest digest() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    qint64 m_length = 0;
};
