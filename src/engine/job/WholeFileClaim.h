#pragma once

#include <QString>
#include <atomic>
#include <optional>

// A server without ranges answers every part request with the whole file. The file comes over
// one slot only: the first head that brings it claims it. Knows which slot carries the file and
// whether the job has seen the server send it whole; who carries the slots acts on it. claim()
// runs on a worker's thread, everything else on the UI thread. Slots are counted from 1.
class WholeFileClaim {
public:
    void reset();

    // From a worker whose head brings the whole file: whether `slot` carries it. The first slot
    // to ask does.
    bool claim(int slot);
    // The slot that carries the whole file now; 0: none.
    int claimant() const { return m_claimedBy.load(); }
    // A slot's transfer ended: a slot that took the whole file and did not bring it lets the
    // next answer take it.
    void transferEnded(int slot, bool brought);
    // The whole file arrived over `slot` as its part.
    void tookOver(int slot) { m_carrier = slot; }

    // The server sent the whole file instead of a range at least once.
    bool sendsWhole() const { return m_sendsWhole.load(); }
    // The slot that brought the whole file, for the overall line; 0 while parts come.
    int carrier() const { return m_carrier; }

    // The whole file arrived as part `partNumber`: it becomes part "1" of `partFolder`. Returns
    // the user's reason when the file cannot be moved.
    static std::optional<QString> makeFirstPart(const QString &partFolder, int partNumber);

private:
    std::atomic<int> m_claimedBy{0};
    std::atomic<bool> m_sendsWhole{false};
    int m_carrier = 0;
};
