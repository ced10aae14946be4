// Interrupt acceptance in each mode, the instructions that control it, and HALT.
#include <gtest/gtest.h>

#include "z80_fixture.h"

namespace kelvo {
namespace {

TEST(Z80Interrupt, Acceptance) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint16_t sp;
        uint16_t expect_pc, expect_sp, pushed_at;
    };
    // Before each case: pc = 0x1234, I = 0x80, the word 0x4321 at 0x80FF.
    const Case cases[] = {
        {"mode 1", 1, 0xF000, 0x0038, 0xEFFE, 0xEFFE},
        {"mode 0 behaves as mode 1", 0, 0xF000, 0x0038, 0xEFFE, 0xEFFE},
        {"mode 2 reads the vector at I*256+0xFF", 2, 0xF000, 0x4321, 0xEFFE, 0xEFFE},
        {"the push wraps below 0x0000", 1, 0x0001, 0x0038, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        test::flat_ram_machine();
        test::poke(0x80FF, {0x21, 0x43});
        cpu_state.pc = 0x1234;
        cpu_state.sp = c.sp;
        cpu_state.i_register = 0x80;
        cpu_state.interrupt_mode = c.mode;
        cpu_state.interrupts_enabled = 1;
        cpu_state.cycle_balance = -7;
        raise_interrupt();
        EXPECT_EQ(cpu_state.pc, c.expect_pc) << c.name;
        EXPECT_EQ(cpu_state.sp, c.expect_sp) << c.name;
        EXPECT_EQ(ram[c.pushed_at], 0x34) << c.name;
        EXPECT_EQ(ram[static_cast<uint16_t>(c.pushed_at + 1)], 0x12) << c.name;
        EXPECT_EQ(cpu_state.interrupts_enabled, 1u) << c.name << ": acceptance keeps the flag";
        EXPECT_EQ(cpu_state.instruction_count, 0u) << c.name;
        EXPECT_EQ(cpu_state.cycle_balance, -7) << c.name << ": acceptance is free";
    }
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
    const Case cases[] = {
        {"DI", {0xF3}, 1, 0, 1, 5},
        {"EI takes effect at once", {0xFB}, 0, 1, 1, 5},
        {"RETI after DI leaves the flag clear", {0xED, 0x4D}, 0, 0, 1, 16},
        {"RETN leaves the flag set", {0xED, 0x45}, 1, 1, 1, 16},
        {"RETN mirror ED 75", {0xED, 0x75}, 1, 1, 1, 16},
        {"IM 0", {0xED, 0x46}, 0, 0, 0, 10},
        {"IM 2", {0xED, 0x5E}, 0, 0, 2, 10},
        {"ED 4E selects mode 1", {0xED, 0x4E}, 0, 0, 1, 10},
        {"ED 6E selects mode 0", {0xED, 0x6E}, 0, 0, 0, 10},
        {"ED 7E mirrors IM 2", {0xED, 0x7E}, 0, 0, 2, 10},
    };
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
}

TEST(Z80Interrupt, EnableThenAcceptBetweenSlices) {
    test::flat_ram_machine();
    test::poke(0x0100, {0xFB, 0x18, 0xFE});  // EI; JR $
    cpu_state.pc = 0x0100;
    cpu_state.sp = 0xF000;
    cpu_state.interrupt_mode = 1;
    run_slice();
    ASSERT_EQ(cpu_state.interrupts_enabled, 1u);
    raise_interrupt();
    EXPECT_EQ(cpu_state.pc, 0x0038);
    EXPECT_EQ(ram[0xEFFE] | ram[0xEFFF] << 8, 0x0101);
}

TEST(Z80Interrupt, HaltEndsTheSlice) {
    struct Case {
        const char* name;
        int32_t balance_before;
        uint32_t nops_before_halt;
    };
    const Case cases[] = {
        {"at the start of a slice", 0, 0},
        {"after some NOPs", 0, 3},
        {"with an overdrawn budget", -3, 0},
    };
    for (const Case& c : cases) {
        test::flat_ram_machine();
        ram[0x0100 + c.nops_before_halt] = 0x76;
        cpu_state.pc = 0x0100;
        cpu_state.cycle_balance = c.balance_before;
        run_slice();
        EXPECT_EQ(cpu_state.pc, 0x0101 + c.nops_before_halt) << c.name;
        EXPECT_EQ(cpu_state.instruction_count, c.nops_before_halt + 1) << c.name;
        EXPECT_EQ(cpu_state.cycle_balance, 0) << c.name;
        // No halted state: the next slice goes on after the HALT.
        run_slice();
        EXPECT_EQ(cpu_state.instruction_count, c.nops_before_halt + 1 + 25) << c.name;
    }
    test::flat_ram_machine();
    ram[0x0100] = 0x76;
    cpu_state.pc = 0x0100;
    cpu_state.cycle_balance = -3;
    step_instruction();
    EXPECT_EQ(cpu_state.cycle_balance, 0) << "HALT by step";
}

TEST(Z80Interrupt, InterruptAfterHaltReturnsPastIt) {
    test::flat_ram_machine();
    test::poke(0x0100, {0xFB, 0x76, 0x3C});  // EI; HALT; INC A
    test::poke(0x0038, {0xED, 0x4D});        // RETI
    cpu_state.pc = 0x0100;
    cpu_state.sp = 0xF000;
    cpu_state.interrupt_mode = 1;
    run_slice();
    raise_interrupt();
    EXPECT_EQ(ram[0xEFFE], 0x02);
    step_instruction();  // RETI
    step_instruction();  // INC A
    EXPECT_EQ(cpu_state.af >> 8, 1);
}

}  // namespace
}  // namespace kelvo
