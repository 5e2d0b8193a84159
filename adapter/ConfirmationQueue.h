#pragma once

// Confirmations held back until their time (--conf-delay), so that the adapter goes on
// reading while they wait: its loop polls no longer than MsUntilNext.
//
// Every confirmation waits as long as the others, so they fall due in the order they
// were added, and the first one is always the next due.
#include <chrono>
#include <deque>
#include <optional>
#include <string>

class ConfirmationQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `due` is no earlier than that of any confirmation added before.
    void Add(std::string bytes, TimePoint due);

    // The first confirmation, when its time has come by `now`.
    std::optional<std::string> TakeDue(TimePoint now);

    // Milliseconds from `now` until the first one falls due, rounded up, so that a poll
    // for that long never wakes before it; 0 when it is due; -1 when none waits, which
    // is poll's "no time limit".
    int MsUntilNext(TimePoint now) const;

    void Clear() { m_waiting.clear(); }

private:
    struct Waiting {
        TimePoint due;
        std::string bytes;
    };

    std::deque<Waiting> m_waiting;
};
