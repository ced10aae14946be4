// kelvo-run's debug adapter: a thread reads the client's messages while the main thread runs the
// machine, between frames taking the messages that arrived.
#include "dap_run.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "control/control.h"

namespace kelvo_run {

namespace {

bool read_header_line(ByteReader& in, std::string& line) {
    line.clear();
    int c;
    while ((c = in.get()) != EOF) {
        if (c == '\n') break;
        if (line.size() < 1024) line += static_cast<char>(c);
    }
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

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

}  // namespace

bool read_dap_message(ByteReader& in, std::string& body, std::string& problem) {
    body.clear();
    problem.clear();
    std::string line;
    long long length = -1;
    bool any = false;
    while (read_header_line(in, line)) {
        any = true;
        if (line.empty()) {
            if (length < 0) {
                problem = "a message without a Content-Length header was skipped";
                return true;
            }
            break;
        }
        const std::string key = "Content-Length:";
        if (line.compare(0, key.size(), key) == 0) {
            std::string digits = line.substr(key.size());
            digits.erase(0, digits.find_first_not_of(' '));
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), length);
            if (error != std::errc() || end != digits.data() + digits.size() || length < 0) {
                problem = "a bad Content-Length header was skipped";
                length = -2;
            }
        }
    }
    if (!any) return false;
    if (length < 0) {
        if (problem.empty()) problem = "the input ended inside a header";
        return true;
    }
    if (static_cast<unsigned long long>(length) > largest_dap_message) {
        problem = "a message larger than 16 MB was skipped";
        for (long long k = 0; k < length && in.get() != EOF; ++k) {
        }
        return true;
    }
    body.resize(static_cast<size_t>(length));
    for (char& c : body) {
        const int got = in.get();
        if (got == EOF) {
            body.clear();
            problem = "the input ended inside a message";
            break;
        }
        c = static_cast<char>(got);
    }
    return true;
}

int ByteReader::get() {
    if (at_ == end_) {
        ssize_t got;
        do got = ::read(descriptor_, buffer_, sizeof buffer_);
        while (got < 0 && errno == EINTR);
        if (got <= 0) return EOF;
        at_ = 0;
        end_ = static_cast<size_t>(got);
    }
    return static_cast<unsigned char>(buffer_[at_++]);
}

int run_dap(const options& opt) {
    Inbox inbox;
    std::thread reader([&] {
        ByteReader in(0);
        std::string body, problem;
        while (read_dap_message(in, body, problem)) {
            std::lock_guard lock(inbox.mutex);
            if (!body.empty()) inbox.bodies.push_back(body);
            if (!problem.empty()) inbox.problems.push_back(problem);
            inbox.arrived.notify_one();
        }
        std::lock_guard lock(inbox.mutex);
        inbox.ended = true;
        inbox.arrived.notify_one();
    });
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
        if (ended && bodies.empty() && !session.finished()) session.end_of_input();
        if (session.running()) session.run_frame();
    }
    // A client that said goodbye may keep its end open: the reader still blocked on it ends with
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
