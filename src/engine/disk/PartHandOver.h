#pragma once

#include "common/PosixIo.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Hands the copied parts of a join over on a thread of its own, one at a time: the step (flush,
// record, remove) of part k runs while the next part is copied, so the disk writes while the
// kernel copies. Only one part is ever given and not yet handed over, so the disk holds at most
// two copied parts that still have their own files.
class PartHandOver {
public:
    // `step(k)` hands part k over; it may throw, which ends the hand-overs.
    explicit PartHandOver(std::function<void(int part)> step);
    // Finishes the part it was given, if any; an error of that is dropped, since whatever ends
    // the join early has its own.
    ~PartHandOver();
    PartHandOver(const PartHandOver &) = delete;
    PartHandOver &operator=(const PartHandOver &) = delete;

    // Gives part `number`, whose file is open as `file`. Waits until the part given before is
    // handed over, then closes that one's file (which is when a removed file's room is freed);
    // throws the error that ended the hand-overs, if one did.
    void give(int number, UniqueFd file);
    // Waits until every part given is handed over; throws as give().
    void finish();

private:
    void run();
    void waitIdle(std::unique_lock<std::mutex> &lock);

    std::function<void(int)> m_step;
    // The copy and the hand-over meet only here, at the one part between them.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::pair<int, UniqueFd>> m_given;
    UniqueFd m_handedOver;
    bool m_busy = false;
    bool m_closing = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};
