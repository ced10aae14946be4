// A periodic callback on a thread of its own, paced by absolute deadlines so that the period
// does not drift: the n-th call is due at start + n x period, however long each call took.
// A call that overruns makes the next ones come back to back until the schedule is met again,
// but never more than a few frames of catching up (a stalled host does not cause a burst).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace kelvo {

class TickThread {
public:
    TickThread() = default;
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;
    ~TickThread() { stop(); }

    // Starts calling `callback` every `period` on a new thread. Not re-entrant with stop().
    void start(std::function<void()> callback,
               std::chrono::nanoseconds period = std::chrono::milliseconds(16));
    // The period from the next deadline on (the schedule stays absolute: each deadline is the
    // one before plus the period). Any thread, the callback's own included.
    void set_period(std::chrono::nanoseconds period) { period_.store(period.count()); }
    // Stops the thread and waits until the callback in progress has returned; the thread sees
    // the request at its next deadline, at most one period later.
    void stop();
    bool running() const { return worker_.joinable(); }

private:
    void loop(std::function<void()> callback);

    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> period_{16'000'000};  // nanoseconds
};

}  // namespace kelvo
