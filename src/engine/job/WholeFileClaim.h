#pragma once

#include "engine/job/DownloadSlot.h"

#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

// A server without ranges answers every part request with the whole file. The file comes over
// one slot only: the first head that brings it claims it, and the other slot's transfer is
// dropped at once. Knows which slot carries the file and whether the job has seen the server
// send it whole. claim() runs on a worker's thread, everything else on the UI thread.
class WholeFileClaim {
public:
    using Slots = std::array<std::unique_ptr<DownloadSlot>, 2>;

    explicit WholeFileClaim(const Slots &both) : m_slots(both) {}

    void reset();

    // From a worker whose head brings the whole file: whether `slot` carries it. The first slot
    // to ask does, and the other slot's transfer is dropped at once.
    bool claim(DownloadSlot &slot);
    // While one slot carries the whole file, the other has nothing to fetch.
    bool claimed() const { return m_claimedBy.load() != 0; }
    // A slot's transfer ended: a slot that took the whole file and did not bring it lets the
    // next answer take it.
    void transferEnded(DownloadSlot &slot, bool brought);
    // A stop: a transfer of the whole file is dropped at once rather than waited for.
    void abandonForStop();
    // The whole file arrived over `slot` as its part: it becomes part 1 in `partFolder`, and the
    // other slot's transfer is dropped. Returns the user's reason when the file cannot be moved.
    std::optional<QString> takeOver(DownloadSlot &slot, const QString &partFolder);

    // The server sent the whole file instead of a range at least once.
    bool sendsWhole() const { return m_sendsWhole; }
    // The slot (from 1) that brought the whole file, for the overall line; 0 while parts come.
    int carrier() const { return m_carrier; }

private:
    void abandonOthers(const DownloadSlot &slot);

    const Slots &m_slots;
    // The slot (from 1) that carries the whole file; 0: none.
    std::atomic<int> m_claimedBy{0};
    bool m_sendsWhole = false;
    int m_carrier = 0;
};
