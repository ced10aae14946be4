// The breakpoint list on the real processor: conditions and hit counts decide the stop, a run
// resumed from a stop goes on, disabled entries cost nothing, and the command box's "B" takes
// symbols and conditions.
#include <gtest/gtest.h>

#include "debugger/debugger.h"
#include "flat_memory.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

class BreakpointList : public testing::Test {
protected:
    void SetUp() override {
        use_flat_ram();
        reset_cpu_state();
        reset_port_tables();
        clear_breakpoints();
        debugger_symbols = SymbolTable{};
        // 4000 LD HL,C000 / 4003 INC (HL) / 4004 LD A,(HL) / 4005 JR 4003
        poke(0x4000, {0x21, 0x00, 0xC0, 0x34, 0x7E, 0x18, 0xFC});
        cpu_state.pc = 0x4000;
        cpu_state.sp = 0xF000;
    }
    void TearDown() override { clear_breakpoints(); }

    // Runs slices until the processor stops at a breakpoint; false when it never does.
    static bool run_to_stop() {
        for (int slice = 0; slice < 20000; ++slice) {
            run_slice();
            if (cpu_state.breakpoint_hit) return true;
        }
        return false;
    }
    static Breakpoint at(uint16_t address, const char* condition = nullptr) {
        Breakpoint b;
        b.address = address;
        if (condition) {
            ExpressionParse parsed = parse_expression(condition, debugger_symbols);
            EXPECT_TRUE(parsed.expression) << parsed.error;
            b.condition_text = condition;
            b.condition = std::move(parsed.expression);
        }
        return b;
    }
};

TEST_F(BreakpointList, AConditionDecidesAndAResumedRunGoesOn) {
    add_breakpoint(at(0x4004, "(HL) == 5"));
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(cpu_state.pc, 0x4004);
    EXPECT_EQ(ram[0xC000], 5);
    EXPECT_EQ(last_breakpoint_stop, 0u);
    // Resumed, the instruction it stopped before runs; the next stop is after the count wraps.
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(cpu_state.pc, 0x4004);
    EXPECT_EQ(ram[0xC000], 5);
    EXPECT_EQ(breakpoints[0].hits, 2u);
}

TEST_F(BreakpointList, AHitCountStopsOnTheNthHit) {
    Breakpoint b = at(0x4003);
    b.hit_count = 10;
    add_breakpoint(std::move(b));
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(cpu_state.pc, 0x4003);
    EXPECT_EQ(ram[0xC000], 9) << "nine increments ran before the tenth arrival";
    EXPECT_EQ(breakpoints[0].hits, 10u);
}

TEST_F(BreakpointList, TheFirstMatchingEntryOfSeveralStops) {
    add_breakpoint(at(0x4004, "A == 200"));
    add_breakpoint(at(0x4003, "(HL) == 100"));
    add_breakpoint(at(0x4005));
    set_breakpoint_enabled(2, false);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(last_breakpoint_stop, 1u);
    EXPECT_EQ(cpu_state.pc, 0x4003);
    EXPECT_EQ(ram[0xC000], 100);
    remove_breakpoint(1);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(last_breakpoint_stop, 0u);
    EXPECT_EQ(cpu_state.pc, 0x4004);
    EXPECT_EQ(ram[0xC000], 201) << "A holds the count before the increment";
}

TEST_F(BreakpointList, WithNothingEnabledTheProcessorHasNothingToTest) {
    add_breakpoint(at(0x4003));
    EXPECT_NE(breakpoint_hook.map, nullptr);
    set_breakpoint_enabled(0, false);
    EXPECT_EQ(breakpoint_hook.map, nullptr);
    for (int slice = 0; slice < 100; ++slice) run_slice();
    EXPECT_FALSE(cpu_state.breakpoint_hit);
    EXPECT_GT(ram[0xC000], 0);
}

// A machine for the command box that does nothing but hold the processor.
DebugTarget idle_target() {
    return {&cpu_state, [] {}, [] {}, [] {}, [] {}, [] { return false; }};
}

TEST_F(BreakpointList, CommandBoxBreakTakesSymbolsAndConditions) {
    ASSERT_TRUE(
        read_symbol_text("loop EQU 4003h\ncount EQU 0C000h\n", "t.sym", debugger_symbols).ok);
    execute_command_line("B loop", idle_target());
    EXPECT_EQ(cpu_state.breakpoint, 0x4003u);
    EXPECT_TRUE(breakpoints.empty()) << "without a condition B runs to the address, as before";
    cpu_state.breakpoint = no_breakpoint;

    execute_command_line("b loop+1 if (count) == 3", idle_target());
    ASSERT_EQ(breakpoints.size(), 1u);
    EXPECT_EQ(breakpoints[0].address, 0x4004);
    EXPECT_EQ(breakpoints[0].condition_text, "(count) == 3");
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(ram[0xC000], 3);

    // A bad condition changes nothing; a new one replaces the first entry.
    execute_command_line("B 4003 if (count) ==", idle_target());
    EXPECT_EQ(breakpoints[0].address, 0x4004);
    execute_command_line("B 4003 IF A == 0", idle_target());
    ASSERT_EQ(breakpoints.size(), 1u);
    EXPECT_EQ(breakpoints[0].address, 0x4003);
}

}  // namespace
}  // namespace kelvo
