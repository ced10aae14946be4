// Runs the real kelvo-run executable for the runner tests and checks tables of runs against
// the exit status and a piece of the output each must give.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kelvo::testing {

struct run_result {
    int status = -1;
    std::string output;  // standard output and standard error
};

inline run_result run(const std::string& arguments) {
    const std::string command = std::string(KELVO_RUN_PATH) + " " + arguments + " 2>&1";
    run_result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct check_case {
    const char* name;
    std::string arguments;
    int status;
    const char* output;  // must appear in the output
};

// Runs every case and checks its status and output; the results, in the cases' order.
template <size_t N>
std::vector<run_result> expect_runs(const check_case (&cases)[N]) {
    std::vector<run_result> results;
    for (const check_case& c : cases) {
        results.push_back(run(c.arguments));
        const run_result& r = results.back();
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.name << "\n" << r.output;
    }
    return results;
}

}  // namespace kelvo::testing
