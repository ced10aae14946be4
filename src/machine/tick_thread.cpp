#include "machine/tick_thread.h"

namespace kelvo {

void TickThread::start(std::function<void()> callback, std::chrono::microseconds period) {
    stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    worker_ = std::thread([this, cb = std::move(callback), period]() mutable {
        loop(std::move(cb), period);
    });
}

void TickThread::stop() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void TickThread::loop(std::function<void()> callback, std::chrono::microseconds period) {
    using clock = std::chrono::steady_clock;
    // Beyond this lag the schedule restarts from now instead of replaying missed ticks.
    const auto max_lag = period * 4;
    auto deadline = clock::now() + period;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) break;
        lock.unlock();
        callback();
        lock.lock();
        deadline += period;
        const auto now = clock::now();
        if (now - deadline > max_lag) deadline = now + period;
    }
}

}  // namespace kelvo
