#include "machine/tick_thread.h"

namespace kelvo {

void TickThread::start(std::function<void()> callback, std::chrono::nanoseconds period) {
    stop();
    stopping_.store(false);
    worker_ = std::thread(
        [this, cb = std::move(callback), period]() mutable { loop(std::move(cb), period); });
}

void TickThread::stop() {
    if (!worker_.joinable()) return;
    stopping_.store(true);
    worker_.join();
}

void TickThread::loop(std::function<void()> callback, std::chrono::nanoseconds period) {
    using clock = std::chrono::steady_clock;
    // Beyond this lag the schedule restarts from now instead of replaying missed ticks.
    const auto max_lag = period * 4;
    auto deadline = clock::now() + period;
    // A plain sleep, not a condition wait: one system call per tick, which matters at 62.5 ticks
    // a second for as long as the program runs.
    for (;;) {
        std::this_thread::sleep_until(deadline);
        if (stopping_.load()) break;
        callback();
        deadline += period;
        const auto now = clock::now();
        if (now - deadline > max_lag) deadline = now + period;
    }
}

}  // namespace kelvo
