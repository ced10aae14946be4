// kelvo-run's debug adapter: a thread reads the client's messages while the main thread runs the
// machine, between frames taking the messages that arrived.
#include "dap_run.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "control/control.h"

namespace kelvo_run {

namespace {

void write_message(const std::string& body, void*) {
    std::fprintf(stdout, "Content-Length: %zu\r\n\r\n", body.size());
    std::fwrite(body.data(), 1, body.size(), stdout);
    std::fflush(stdout);
}

// The messages read so far, handed from the reading thread to the machine's.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> bodies;
    std::deque<std::string> problems;
    bool ended = false;
};

// Reads standard input with plain reads, without the C library's stream locks: the thread may
// still wait in one when the process ends.
void read_messages(Inbox& inbox) {
    kelvo::DapFrames frames;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        frames.feed(buffer, static_cast<size_t>(got));
        std::string body, problem;
        int result;
        std::lock_guard lock(inbox.mutex);
        while ((result = frames.next(body, problem)) != 0) {
            if (result > 0) inbox.bodies.push_back(std::move(body));
            else inbox.problems.push_back(std::move(problem));
        }
        inbox.arrived.notify_one();
    }
    std::lock_guard lock(inbox.mutex);
    inbox.ended = true;
    inbox.arrived.notify_one();
}

}  // namespace

int run_dap(const options& opt) {
    Inbox inbox;
    std::thread reader([&] { read_messages(inbox); });
    kelvo::DapSession session(write_message, nullptr, opt);
    while (!session.finished()) {
        std::deque<std::string> bodies, problems;
        bool ended = false;
        {
            std::unique_lock lock(inbox.mutex);
            if (!session.running())
                inbox.arrived.wait(lock, [&] {
                    return inbox.ended || !inbox.bodies.empty() || !inbox.problems.empty();
                });
            bodies.swap(inbox.bodies);
            problems.swap(inbox.problems);
            ended = inbox.ended;
        }
        for (const std::string& problem : problems) session.note(problem);
        for (const std::string& body : bodies)
            if (!session.finished()) session.handle_body(body);
        if (ended && !session.finished()) session.end_of_input();
        if (session.running()) session.run_frame();
    }
    // A client that said goodbye may keep its end open: a reader still waiting on it ends with
    // the process.
    bool ended = false;
    {
        std::lock_guard lock(inbox.mutex);
        ended = inbox.ended;
    }
    if (ended) reader.join();
    else reader.detach();
    return exit_passed;
}

}  // namespace kelvo_run
