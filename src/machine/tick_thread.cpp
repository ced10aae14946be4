#include "machine/tick_thread.h"

namespace kelvo {

void TickThread::start(std::function<void()> callback, std::chrono::nanoseconds period) {
    stop();
    stopping_.store(false);
    set_period(period);
    worker_ = std::thread([this, cb = std::move(callback)]() mutable { loop(std::move(cb)); });
}

void TickThread::stop() {
    if (!worker_.joinable()) return;
    stopping_.store(true);
    worker_.join();
}

void TickThread::loop(std::function<void()> callback) {
    using clock = std::chrono::steady_clock;
    auto period = std::chrono::nanoseconds(period_.load());
    auto deadline = clock::now() + period;
    // A plain sleep, not a condition wait: one system call per tick, which matters at 62.5 ticks
    // a second for as long as the program runs.
    for (;;) {
        std::this_thread::sleep_until(deadline);
        if (stopping_.load()) break;
        callback();
        period = std::chrono::nanoseconds(period_.load());
        deadline += period;
        // Beyond this lag the schedule restarts from now instead of replaying missed ticks.
        const auto now = clock::now();
        if (now - deadline > period * 4) deadline = now + period;
    }
}

}  // namespace kelvo
