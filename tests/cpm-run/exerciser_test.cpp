// The instruction exercisers under cpm-run, in both processor models: every group must match the
// reference processor, except the groups where a model deliberately differs from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "tool_run.h"

namespace {

struct group_result {
    std::string name;
    bool ok;
};

// Group lines read "<name>   crc XXXXXXXX  OK" or "... ERROR, expected XXXXXXXX"; the run ends
// with "Exerciser done: N groups, M errors" and cpm-run's totals.
// `options` go before the program on cpm-run's command line.
std::vector<group_result> run_exerciser(const std::string& program,
                                        const std::string& options = "") {
    const tool_run run = run_cpm_run(options + "'" + KELVO_Z80_DIR + "/" + program + "'");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::vector<group_result> groups;
    size_t announced = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t crc = line.find(" crc ");
        if (crc != std::string::npos) {
            const std::string verdict = line.substr(crc + 5 + 8);
            EXPECT_TRUE(verdict == "  OK" || verdict.rfind("  ERROR, expected ", 0) == 0) << line;
            groups.push_back(
                {line.substr(0, line.find_last_not_of(' ', crc) + 1), verdict == "  OK"});
        }
        std::sscanf(line.c_str(), "Exerciser done: %zu groups", &announced);
    }
    EXPECT_GT(announced, 0u) << program << " did not finish:\n" << run.out;
    EXPECT_EQ(groups.size(), announced) << run.out;
    return groups;
}

// Every group OK except those named, each with the reason its CRC differs; all of those must be
// met, or a renamed group would escape the check unnoticed.
void expect_ok_but(const std::vector<group_result>& groups,
                   const std::map<std::string, const char*>& differences) {
    size_t differences_seen = 0;
    for (const auto& group : groups) {
        if (differences.count(group.name)) {
            ++differences_seen;
            continue;
        }
        EXPECT_TRUE(group.ok) << group.name;
    }
    EXPECT_EQ(differences_seen, differences.size());
}

TEST(ExerciserTest, DocumentedFlagsEveryGroupOk) {
    for (const char* options : {"", "--cpu chip "}) {
        const auto groups = run_exerciser("exdoc.com", options);
        EXPECT_GE(groups.size(), 40u) << options;
        for (const auto& group : groups) EXPECT_TRUE(group.ok) << options << group.name;
    }
}

TEST(ExerciserTest, AllFlagsEveryGroupOkButTheModelDifferences) {
    // Groups whose result differs from a real Z80 only by a deliberate choice of the core.
    expect_ok_but(
        run_exerciser("exall.com"),
        {
            {"bit n,(hl)", "no internal address register (MEMPTR): bits 5 and 3 of F are left 0"},
            {"bit n,(ix+d)/(iy+d)", "no MEMPTR: bits 5 and 3 of F are left 0"},
            {"ini/ind/outi/outd and repeats",
             "block input/output flags follow the core's simpler rules (B's decrement, C + 1)"},
        });
}

TEST(ExerciserTest, ChipModelAllFlagsEveryGroupOkButScf) {
    expect_ok_but(run_exerciser("exall.com", "--cpu chip "),
                  {{"cpl/scf/ccf",
                    "the reference (libz80ex) takes SCF's bits 5 and 3 from A alone; the chip "
                    "does so only right after a flag-writing instruction, and here SCF follows "
                    "the harness's LD SP,(nn), which leaves its Q latch 0: A OR F"}});
}

}  // namespace
