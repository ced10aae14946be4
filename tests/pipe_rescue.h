// For tests that put a named pipe where a file is read: should the code under test block on the
// pipe, the rescue opens the pipe's other end after a generous limit, so that the reader gets
// end-of-file and the test fails instead of hanging.
//
// Use: pipe_rescue rescue(path); <the call>; then check that !rescue.finish().
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kelvo::testing {

class pipe_rescue {
public:
    explicit pipe_rescue(std::string pipe,
                         std::chrono::steady_clock::duration limit = std::chrono::seconds(20))
        : pipe_(std::move(pipe)), watcher_([this, limit] { watch(limit); }) {}
    ~pipe_rescue() { finish(); }
    pipe_rescue(const pipe_rescue&) = delete;
    pipe_rescue& operator=(const pipe_rescue&) = delete;

    // Ends the watch; true when a reader had to be released from the pipe.
    bool finish() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            finished_ = true;
        }
        woken_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        return rescued_;
    }

private:
    void watch(std::chrono::steady_clock::duration limit) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (woken_.wait_for(hold, limit, [this] { return finished_; })) return;
        // Past the limit: every reader that waits in the pipe's open is let through, until the
        // test is done. Opening the write end succeeds only while a reader has it open.
        while (!finished_) {
            const int end = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (end >= 0) {
                rescued_ = true;
                ::close(end);
            }
            woken_.wait_for(hold, std::chrono::milliseconds(10), [this] { return finished_; });
        }
    }

    std::string pipe_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool finished_ = false;
    bool rescued_ = false;
    std::thread watcher_;
};

}  // namespace kelvo::testing
