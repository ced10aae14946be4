// Interrupt acceptance in each mode, the level-triggered line with its check points (slice start,
// after the instruction that follows EI, single steps), the instructions that control it, and the
// halted state.
#include <gtest/gtest.h>

#include <vector>

#include "z80_fixture.h"

namespace kelvo {
namespace {

bool line_asserted = false;
bool test_line() { return line_asserted; }

// Program-start processor on flat RAM with the test's interrupt line, mode 1, and a routine at
// 0x0038 that counts at 0x8000, keeps its return address at 0x8002 and returns with interrupts
// still disabled, so that the line, which nothing here takes away, does not bring it back.
void interrupt_machine(bool asserted) {
    test::flat_ram_machine();
    interrupt_line = test_line;
    line_asserted = asserted;
    // LD HL,8000h; INC (HL); POP HL; PUSH HL; LD (8002h),HL; RET
    test::poke(0x0038, {0x21, 0x00, 0x80, 0x34, 0xE1, 0xE5, 0x22, 0x02, 0x80, 0xC9});
    cpu_state.sp = 0xF000;
    cpu_state.interrupt_mode = 1;
}

uint16_t pushed_address() { return static_cast<uint16_t>(ram[0x8002] | ram[0x8003] << 8); }

TEST(Z80Interrupt, Acceptance) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint16_t sp;
        uint8_t halted;
        uint16_t expect_pc, expect_sp, pushed_at;
        int expect_t_states;
    };
    // Before each case: pc = 0x1234, I = 0x80, the word 0x4321 at 0x80FF, R = 0x7F.
    // clang-format off
    const Case cases[] = {
        {"mode 1: 13 T-states and the M1 wait state", 1, 0xF000, 0, 0x0038, 0xEFFE, 0xEFFE, 14},
        {"mode 0 behaves as mode 1 (RST 38h from the idle bus)", 0, 0xF000, 0, 0x0038, 0xEFFE, 0xEFFE, 14},
        {"mode 2 reads the vector at I*256+0xFF: 19 T-states and the wait", 2, 0xF000, 0, 0x4321, 0xEFFE, 0xEFFE, 20},
        {"the push wraps below 0x0000", 1, 0x0001, 0, 0x0038, 0xFFFF, 0xFFFF, 14},
        {"a halted processor leaves the halted state", 1, 0xF000, 1, 0x0038, 0xEFFE, 0xEFFE, 14},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        test::poke(0x80FF, {0x21, 0x43});
        cpu_state.pc = 0x1234;
        cpu_state.sp = c.sp;
        cpu_state.i_register = 0x80;
        cpu_state.interrupt_mode = c.mode;
        cpu_state.interrupts_enabled = 1;
        cpu_state.halted = c.halted;
        cpu_state.instruction_count = 0x7F;
        cpu_state.r_bit7 = 0x80;
        cpu_state.cycle_balance = -7;
        raise_interrupt();
        EXPECT_EQ(cpu_state.pc, c.expect_pc) << c.name;
        EXPECT_EQ(cpu_state.sp, c.expect_sp) << c.name;
        EXPECT_EQ(ram[c.pushed_at], 0x34) << c.name;
        EXPECT_EQ(ram[static_cast<uint16_t>(c.pushed_at + 1)], 0x12) << c.name;
        EXPECT_EQ(cpu_state.interrupts_enabled, 0u) << c.name << ": acceptance disables interrupts";
        EXPECT_EQ(cpu_state.halted, 0u) << c.name;
        EXPECT_EQ(cpu_state.instruction_count, 0x80u) << c.name << ": the acknowledge advances R";
        EXPECT_EQ((cpu_state.instruction_count & 0x7F) | cpu_state.r_bit7, 0x80u)
            << c.name << ": R bit 7 stays";
        EXPECT_EQ(cpu_state.cycle_balance, -7 - c.expect_t_states) << c.name;
    }
}

// One slice of 124 T-states from 0x0100 with the line as given: whether and where the interrupt
// comes, and the state the slice leaves.
TEST(Z80Interrupt, LineAtTheCheckPoints) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // at 0x0100, followed by NOPs
        uint32_t enabled_before;
        bool asserted;
        int expect_interrupts;
        uint16_t expect_pushed;  // return address of the interrupt
        uint8_t expect_halted;
        uint8_t expect_a;  // at the slice's end: INC A counts the instructions that ran
    };
    // The stack holds 0x0200 for RET.
    // clang-format off
    const Case cases[] = {
        {"EI; HALT: taken after the HALT, returning past it", {0xFB, 0x76}, 0, true, 1, 0x0102, 0, 0},
        {"EI; RET: the RET runs first", {0xFB, 0xC9}, 0, true, 1, 0x0200, 0, 0},
        {"raised while disabled, taken after EI and one instruction",
         {0x00, 0x00, 0xFB, 0x3C, 0x3C}, 0, true, 1, 0x0104, 0, 2},
        {"EI; EI; INC A: each EI delays it again", {0xFB, 0xFB, 0x3C, 0x3C}, 0, true, 1, 0x0103, 0, 2},
        {"EI; DI: never taken", {0xFB, 0xF3, 0x76}, 0, true, 0, 0, 1, 0},
        {"DI; HALT halts for good", {0xF3, 0x76}, 0, true, 0, 0, 1, 0},
        {"enabled and asserted: taken before the first instruction", {0x3C}, 1, true, 1, 0x0100, 0, 1},
        {"EI; HALT without the line: halted", {0xFB, 0x76, 0x3C}, 0, false, 0, 0, 1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        interrupt_machine(c.asserted);
        std::copy(c.code.begin(), c.code.end(), ram + 0x0100);
        test::poke(0xF000, {0x00, 0x02});
        cpu_state.pc = 0x0100;
        cpu_state.interrupts_enabled = c.enabled_before;
        run_slice();
        EXPECT_EQ(ram[0x8000], c.expect_interrupts) << c.name;
        if (c.expect_interrupts) {
            EXPECT_EQ(pushed_address(), c.expect_pushed) << c.name;
        }
        EXPECT_EQ(cpu_state.halted, c.expect_halted) << c.name;
        EXPECT_EQ(cpu_state.af >> 8, c.expect_a) << c.name;
        EXPECT_LE(cpu_state.cycle_balance, 0) << c.name;
        EXPECT_GT(cpu_state.cycle_balance, -20) << c.name;
    }
}

// Halted time passes in M1 cycles of 5 T-states, each advancing R, and runs no instruction and
// tests no breakpoint; the line rising between slices ends it at the next slice.
TEST(Z80Interrupt, HaltedStateUntilTheInterrupt) {
    interrupt_machine(false);
    test::poke(0x0100, {0xFB, 0x76, 0x3C});  // EI; HALT; INC A
    cpu_state.pc = 0x0100;
    cpu_state.breakpoint = 0x0102;  // where the processor waits: not a stop while halted
    run_slice();
    EXPECT_EQ(cpu_state.halted, 1u);
    EXPECT_EQ(cpu_state.pc, 0x0102);
    EXPECT_EQ(cpu_state.breakpoint_hit, 0u);
    // EI and HALT (10 T-states), then 23 halted cycles: 125 T-states, balance -1.
    EXPECT_EQ(cpu_state.cycle_balance, -1);
    EXPECT_EQ(cpu_state.instruction_count, 2u + 23u);
    for (int i = 0; i < 10; ++i) run_slice();
    EXPECT_EQ(cpu_state.halted, 1u);
    EXPECT_EQ(cpu_state.af >> 8, 0);
    EXPECT_EQ(cpu_state.instruction_count, 25u + 10u * 124u / 5u);

    cpu_state.breakpoint = no_breakpoint;
    line_asserted = true;
    run_slice();
    EXPECT_EQ(cpu_state.halted, 0u);
    EXPECT_EQ(ram[0x8000], 1);
    EXPECT_EQ(pushed_address(), 0x0102);
    EXPECT_EQ(cpu_state.af >> 8, 1) << "the RET came back past the HALT";
    interrupt_line = no_interrupt;
}

TEST(Z80Interrupt, ResetLeavesTheHaltedState) {
    interrupt_machine(false);
    test::poke(0x0100, {0xF3, 0x76});  // DI; HALT
    cpu_state.pc = 0x0100;
    run_slice();
    ASSERT_EQ(cpu_state.halted, 1u);
    reset_cpu();
    EXPECT_EQ(cpu_state.halted, 0u);
    EXPECT_EQ(cpu_state.pc, 0);
    run_slice();
    EXPECT_GT(cpu_state.pc, 0) << "instructions run again";
}

// Single steps: a due interrupt is the step; the instruction after EI comes first; a halted
// processor passes one M1 cycle per step.
TEST(Z80Interrupt, Steps) {
    interrupt_machine(true);
    test::poke(0x0100, {0xFB, 0x3C, 0x00});  // EI; INC A; NOP
    cpu_state.pc = 0x0100;
    EXPECT_EQ(test::step_cost(), 5) << "EI";
    EXPECT_EQ(cpu_state.after_ei, 1u);
    EXPECT_EQ(cpu_state.pc, 0x0101);
    EXPECT_EQ(test::step_cost(), 5 + 14) << "INC A, then the interrupt in the same step";
    EXPECT_EQ(cpu_state.pc, 0x0038);
    EXPECT_EQ(ram[cpu_state.sp] | ram[cpu_state.sp + 1] << 8, 0x0102);

    interrupt_machine(true);
    cpu_state.interrupts_enabled = 1;
    cpu_state.pc = 0x0100;
    EXPECT_EQ(test::step_cost(), 14) << "a due interrupt is the step";
    EXPECT_EQ(cpu_state.pc, 0x0038);

    interrupt_machine(false);
    test::poke(0x0100, {0x76});
    cpu_state.pc = 0x0100;
    EXPECT_EQ(test::step_cost(), 5) << "HALT";
    EXPECT_EQ(test::step_cost(), 5) << "one halted M1 cycle";
    EXPECT_EQ(cpu_state.pc, 0x0101);
    EXPECT_EQ(cpu_state.halted, 1u);
    EXPECT_EQ(cpu_state.instruction_count, 2u);
    interrupt_line = no_interrupt;
}

// A breakpoint stop right after EI keeps the delay: the next slice runs the instruction first.
TEST(Z80Interrupt, BreakpointAfterEiKeepsTheDelay) {
    interrupt_machine(true);
    test::poke(0x0100, {0xFB, 0x3C, 0x3C});  // EI; INC A; INC A
    cpu_state.pc = 0x0100;
    cpu_state.breakpoint = 0x0101;
    run_slice();
    ASSERT_EQ(cpu_state.breakpoint_hit, 1u);
    EXPECT_EQ(cpu_state.after_ei, 1u);
    cpu_state.breakpoint = no_breakpoint;
    run_slice();
    EXPECT_EQ(pushed_address(), 0x0102);
    EXPECT_EQ(ram[0x8000], 1);
    interrupt_line = no_interrupt;
}

// LD A,I copies the enable flag into P/V; an interrupt taken right after it clears that P/V, as
// on the NMOS chip.
TEST(Z80Interrupt, LoadAIReportsTheEnableFlagInPv) {
    for (uint32_t enabled : {0u, 1u}) {
        test::flat_ram_machine();
        test::poke(0x0100, {0xED, 0x57});
        cpu_state.pc = 0x0100;
        cpu_state.i_register = 0x00;
        cpu_state.af = 0xFF01;
        cpu_state.interrupts_enabled = enabled;
        EXPECT_EQ(test::step_cost(), 11);
        EXPECT_EQ(cpu_state.af, enabled ? 0x0045 : 0x0041) << "enabled " << enabled;
    }
    interrupt_machine(true);
    test::poke(0x0100, {0xFB, 0xED, 0x57});  // EI; LD A,I
    cpu_state.pc = 0x0100;
    cpu_state.af = 0;
    test::step_cost();
    test::step_cost();
    EXPECT_EQ(cpu_state.pc, 0x0038);
    EXPECT_EQ(cpu_state.af & 0x04, 0) << "P/V cleared by the acceptance";

    // The LD A,I ended at fetch 3. A fresh processor has run none, so an interrupt at the same
    // fetch count of a new run leaves P/V alone.
    interrupt_machine(true);
    cpu_state.instruction_count = 3;
    cpu_state.af = 0x0004;
    raise_interrupt();
    EXPECT_EQ(cpu_state.af & 0x04, 0x04) << "the reset forgot the LD A,I";
    interrupt_line = no_interrupt;
}

TEST(Z80Interrupt, ControlInstructions) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t enabled_before;
        uint32_t expect_enabled;
        uint32_t expect_mode;
        int expect_t_states;
    };
    // Before each case: mode 1, a return address on the stack.
    // clang-format off
    const Case cases[] = {
        {"DI", {0xF3}, 1, 0, 1, 5},
        {"EI", {0xFB}, 0, 1, 1, 5},
        {"RETI after DI leaves the flag clear", {0xED, 0x4D}, 0, 0, 1, 16},
        {"RETN leaves the flag set", {0xED, 0x45}, 1, 1, 1, 16},
        {"RETN mirror ED 75", {0xED, 0x75}, 1, 1, 1, 16},
        {"IM 0", {0xED, 0x46}, 0, 0, 0, 10},
        {"IM 2", {0xED, 0x5E}, 0, 0, 2, 10},
        {"ED 4E selects mode 1", {0xED, 0x4E}, 0, 0, 1, 10},
        {"ED 6E selects mode 0", {0xED, 0x6E}, 0, 0, 0, 10},
        {"ED 7E mirrors IM 2", {0xED, 0x7E}, 0, 0, 2, 10},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        std::copy(c.code.begin(), c.code.end(), ram + 0x0100);
        test::poke(0xF000, {0x00, 0x30});
        cpu_state.pc = 0x0100;
        cpu_state.sp = 0xF000;
        cpu_state.interrupt_mode = 1;
        cpu_state.interrupts_enabled = c.enabled_before;
        EXPECT_EQ(test::step_cost(), c.expect_t_states) << c.name;
        EXPECT_EQ(cpu_state.interrupts_enabled, c.expect_enabled) << c.name;
        EXPECT_EQ(cpu_state.interrupt_mode, c.expect_mode) << c.name;
        const bool returns = c.code.size() == 2 && (c.code[1] & 0xC7) == 0x45;
        EXPECT_EQ(cpu_state.pc, returns ? 0x3000 : 0x0100 + c.code.size()) << c.name;
    }
}

}  // namespace
}  // namespace kelvo
