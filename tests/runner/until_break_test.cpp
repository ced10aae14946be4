// kelvo-run with the developer's symbols, through the real executable with C-BIOS: --until-break
// at symbols and source lines and --until-watch on accesses, with conditions on C variables and
// registers, symbols in the checks, and the statuses of a stop never reached and of bad
// symbols, conditions and watchpoints.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "run_kelvo.h"

namespace {

// The build passes the folder of test Z80 programs in KELVO_Z80_DIR, and every command line below
// joins ROM and symbol file names onto it.
const std::string programs = KELVO_Z80_DIR;

using kelvo::testing::check_case;
using kelvo::testing::expect_runs;
using kelvo::testing::run;
using kelvo::testing::run_result;

// Each case is a title, the runner's arguments, the exit status they must end with and a text the
// output must contain. Across these cases 0 is a stop whose checks pass, 1 is a failed check and 3
// is a stop never reached.
TEST(UntilBreak, StopsWhereAndWhenTheConditionHolds) {
    // counter.c: bump() (line 23 counter++, 24 total += 3, 25 level--) runs forever.
    const std::string c_program = "--rom " + programs + "/counter.rom --frames 400 --symbols " +
                                  programs + "/counter.cdb --symbols " + programs + "/counter.noi ";
    // The assembler program comes with only an equate list, so its labels such as tick, again,
    // COUNT and TOTAL are used exactly as that list spells them.
    const std::string asm_program =
        "--rom " + programs + "/ticks.rom --frames 400 --symbols " + programs + "/ticks.sym ";
    const check_case cases[] = {
        // clang-format off
        {"a C variable's value", c_program + "--until-break 'bump if counter == 5' "
         "--expect-memory end:_total=15,0 --expect-memory end:level=0xFB --expect-register end:PC=bump",
         0, "break at bump (4017) counter.c:23: AF="},
        {"a signed C variable", c_program + "--until-break 'bump if level == -3' --expect-memory end:counter=3",
         0, "PC=4017"},
        {"a source line", c_program + "--until-break 'counter.c:24 if counter == 7' --expect-memory end:total=18,0",
         0, "counter.c:24: "},
        {"a linker name is an address", c_program + "--until-break '_bump if (_counter) == 2 && (_counter+1) == 6'",
         0, "break at bump"},
        {"an equate list's labels", asm_program + "--until-break 'tick if (COUNT) == 3' --expect-memory end:TOTAL=6",
         0, "break at tick ("},
        {"registers in the condition", asm_program + "--until-break 'again+3 if A == 10'", 0, "AF=0A"},
        // The counter changes thousands of times a frame, so a frame's end never finds these three.
        {"symbols in --until-memory", asm_program + "--frames 20 --until-memory COUNT=1,2,3", 3,
         "TIMEOUT --until-memory COUNT=1,2,3"},
        {"a failed check names its symbol", asm_program + "--until-break tick --expect-memory end:COUNT+1=99",
         1, "FAILED --expect-memory end:COUNT+1=99"},
        {"never reached", asm_program + "--frames 200 --until-break 'tick if A == 0x100'",
         3, "TIMEOUT --until-break tick if A == 0x100: not reached in 200 frames"},
        {"a watched C variable", c_program + "--until-watch 'W counter if counter == 5' --expect-memory end:total=12,0",
         0, "watch write C000 (counter) = 05 by 401A (bump+0x3, counter.c:23): AF="},
        {"a watched read", asm_program + "--until-watch 'WR TOTAL if A == 10' --expect-register end:PC=tick+7",
         0, "watch read C001 (TOTAL) = 0A by 4024 (tick+0x4): "},
        {"a watch never reached", asm_program + "--frames 20 --until-watch 'OUT 0x2F'",
         3, "TIMEOUT --until-watch OUT 0x2F: not reached in 20 frames"},
        // clang-format on
    };
    expect_runs(cases);
}

TEST(UntilBreak, TheReportOfABreakNeverReachedSaysTimeout) {
    // The process id in the file name keeps two runs of this test at once from writing the same
    // report.
    const std::string report = testing::TempDir() + "/until-break-" + std::to_string(getpid());
    // This is the same unreachable stop as the "never reached" case, since A can never hold 0x100,
    // but with 20 frames and a --report file added.
    const run_result r = run("--rom " + programs + "/ticks.rom --frames 20 --symbols " + programs +
                             "/ticks.sym --until-break 'tick if A == 0x100' --report " + report);
    EXPECT_EQ(r.status, 3) << r.output;
    // The whole report is read into one string, so the quoted word "timeout" can be found anywhere
    // in it.
    std::ifstream in(report);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"timeout\""), std::string::npos) << text.str();
    // The report is removed after the checks so that repeated runs leave nothing behind in the
    // temporary folder.
    std::remove(report.c_str());
}

// Every refused location, condition, watchpoint, symbol file or check ends the run with status 2.
// The expected text quotes the input that was refused, so a user can see which argument failed.
TEST(UntilBreak, BadSymbolsAndConditionsExitWithTwo) {
    // Only the .cdb symbols are loaded here; the missing-file case adds a .noi file that does not
    // exist.
    const std::string base =
        "--rom " + programs + "/counter.rom --frames 10 --symbols " + programs + "/counter.cdb ";
    const check_case cases[] = {
        // clang-format off
        {"unknown location", base + "--until-break bumpy", 2, "--until-break: unknown symbol 'bumpy'"},
        {"unknown symbol in the condition", base + "--until-break 'bump if counte == 1'", 2, "unknown symbol 'counte'"},
        {"malformed condition", base + "--until-break 'bump if counter = 1'", 2, "bad condition 'counter = 1'"},
        {"a line without code", base + "--until-break counter.c:3", 2, "no code for the source line counter.c:3"},
        {"a missing symbol file", base + "--symbols " + programs + "/none.noi", 2, "none.noi"},
        {"not a watchpoint", base + "--until-watch 'X counter'", 2, "--until-watch: not a watchpoint: 'X counter'"},
        {"an unknown watched symbol", base + "--until-watch 'W countr'", 2, "--until-watch: unknown symbol or bad address 'countr'"},
        {"a bad watch condition", base + "--until-watch 'W counter if counter = 1'", 2, "bad condition 'counter = 1'"},
        {"an unknown symbol in --until-memory", base + "--until-memory nothing=1", 2,
         "--until-memory nothing=1: unknown symbol 'nothing'"},
        {"an unknown symbol in a check", base + "--expect-memory end:nothing=1", 2,
         "--expect-memory end:nothing=1: unknown symbol 'nothing'"},
        // clang-format on
    };
    expect_runs(cases);
}

}  // namespace
