// cpm-run as a user meets it: refusals, console output and the totals line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tool_run.h"

namespace {

constexpr size_t largest_program = 0xFF00 - 0x0100;

std::string make_file(const std::string& name, size_t size) {
    const std::string path = scratch_path(name);
    std::ofstream(path, std::ios::binary) << std::string(size, '\0');
    return path;
}

struct totals {
    unsigned long long instructions, t_states;
};

// The last line: "N instructions, N T-states, S s, R million instructions/s".
totals last_line_totals(const std::string& out) {
    const size_t start = out.rfind('\n', out.size() - 2);
    const std::string line = out.substr(start == std::string::npos ? 0 : start + 1);
    totals t{0, 0};
    double seconds, rate;
    char end;
    const int fields = std::sscanf(
        line.c_str(), "%llu instructions, %llu T-states, %lf s, %lf million instructions/%c",
        &t.instructions, &t.t_states, &seconds, &rate, &end);
    EXPECT_TRUE(fields == 5 && end == 's' && line.back() == '\n') << out;
    return t;
}

TEST(CpmRunTest, RefusesWhatItCannotRun) {
    const std::string directory = scratch_path("a-directory.com");
    std::filesystem::create_directories(directory);
    const struct {
        const char* name;
        std::string arguments;
        int exit_status;
        const char* message;
        // clang-format off
    } cases[] = {
        {"no argument", "", 2, "usage: cpm-run [--cpu spec|chip] PROGRAM.COM"},
        {"two arguments", "A.COM B.COM", 2, "usage: cpm-run [--cpu spec|chip] PROGRAM.COM"},
        {"unknown option", "--fast", 2, "usage: cpm-run [--cpu spec|chip] PROGRAM.COM"},
        {"option after the program", "A.COM --cpu chip", 2, "usage: cpm-run [--cpu spec|chip]"},
        {"--cpu without the program", "--cpu chip", 2, "usage: cpm-run [--cpu spec|chip]"},
        {"--cpu without a model", "--cpu", 2, "cpm-run: --cpu takes spec or chip"},
        {"unknown model", "--cpu z80 A.COM", 2, "cpm-run: --cpu takes spec or chip"},
        {"missing file", scratch_path("absent.com"), 1, "absent.com: no such file"},
        {"directory", directory, 1, "a-directory.com: not a regular file"},
        {"empty file", make_file("empty.com", 0), 1, "empty.com: empty file"},
        {"one byte over", make_file("over.com", largest_program + 1), 1,
         "over.com: too large; a .COM program must fit in 65024 bytes"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const tool_run run = run_cpm_run(c.arguments);
        EXPECT_EQ(run.exit_status, c.exit_status) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
}

// 65,024 NOPs fill memory up to the BDOS; its RET pops the 0x0000 the program started with and
// the warm boot ends the run: LD C,0 and JP 0x0005 at page zero.
TEST(CpmRunTest, LargestProgramRunsIntoTheWarmBoot) {
    const tool_run run = run_cpm_run(make_file("nops.com", largest_program));
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const totals t = last_line_totals(run.out);
    EXPECT_EQ(t.instructions, largest_program + 3);
    EXPECT_EQ(t.t_states, largest_program * 5 + 11 + 8 + 11);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

// BDOS calls are serviced between slices and cost only the CALL that made them.
TEST(CpmRunTest, PrintsConsoleOutputThenTotalsOnALineOfTheirOwn) {
    const tool_run run = run_cpm_run(std::string("'") + KELVO_Z80_DIR + "/cpm-hello.com'");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("hello, world!\nno newline\n", 0), 0u) << run.out;
    const totals t = last_line_totals(run.out);
    // 4 x (LD, LD, CALL), RET, then LD C,0 and JP at page zero.
    EXPECT_EQ(t.instructions, 4 * 3 + 1 + 2);
    EXPECT_EQ(t.t_states, 2 * (11 + 8 + 18) + 2 * (8 + 8 + 18) + 11 + 8 + 11);
    EXPECT_EQ(run.err, "");
}

}  // namespace
