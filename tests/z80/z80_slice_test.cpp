// The slice loop: budget accounting, breakpoints, single steps, reset, address wrap and the
// opcode-fetch count behind R.
#include <gtest/gtest.h>

#include <limits>

#include "z80_fixture.h"

namespace kelvo {
namespace {

TEST(Z80Slice, NopStreamCarriesTheBalance) {
    test::flat_ram_machine();
    struct Expect {
        uint32_t nops;
        int32_t balance;
    };
    // Slices are 124 T-states and the zeroed RAM runs NOPs at 5 each, so 25 NOPs spend 125 and
    // leave -1. The next slice adds 124 to reach 123 and again ends at -2, and so on, until the
    // fifth slice starts at 120 and stops after 24 NOPs at exactly 0.
    const Expect slices[] = {{25, -1}, {25, -2}, {25, -3}, {25, -4}, {24, 0}};
    uint32_t before = 0;
    for (size_t i = 0; i < std::size(slices); ++i) {
        run_slice();
        EXPECT_EQ(cpu_state.instruction_count - before, slices[i].nops) << "slice " << i;
        EXPECT_EQ(cpu_state.cycle_balance, slices[i].balance) << "slice " << i;
        EXPECT_EQ(cpu_state.breakpoint_hit, 0u) << "slice " << i;
        before = cpu_state.instruction_count;
    }
    // All 124 one-byte NOPs across the five slices ran from pc 0, so pc ends at 124.
    EXPECT_EQ(cpu_state.pc, 124);
}

TEST(Z80Slice, OverdrawnBudgetStillRunsOneInstruction) {
    test::flat_ram_machine();
    // Adding the 124-T slice still leaves -376, yet one NOP runs anyway and takes the balance 5
    // lower, to -381.
    cpu_state.cycle_balance = -500;
    run_slice();
    EXPECT_EQ(cpu_state.instruction_count, 1u);
    EXPECT_EQ(cpu_state.cycle_balance, -500 + 124 - 5);
}

// The debugger's SPEED command sets any slice length; the balance saturates, never overflows.
TEST(Z80Slice, ExtremeSliceLengthsSaturateTheBalance) {
    test::flat_ram_machine();
    // Adding the int32 maximum to 100 would overflow, so the balance is clamped at the maximum
    // instead.
    cpu_state.slice_length = std::numeric_limits<int32_t>::max();
    cpu_state.cycle_balance = 100;
    cpu_state.breakpoint = cpu_state.pc;  // stops at once, keeping the whole budget
    run_slice();
    EXPECT_EQ(cpu_state.breakpoint_hit, 1u);
    EXPECT_EQ(cpu_state.cycle_balance, std::numeric_limits<int32_t>::max());

    cpu_state.breakpoint = no_breakpoint;
    // Adding the minimum to -100 clamps at the minimum, and the cost of the one forced NOP does
    // not take it below that.
    cpu_state.slice_length = std::numeric_limits<int32_t>::min();
    cpu_state.cycle_balance = -100;
    const uint32_t before = cpu_state.instruction_count;
    run_slice();
    EXPECT_EQ(cpu_state.instruction_count - before, 1u);
    EXPECT_EQ(cpu_state.cycle_balance, std::numeric_limits<int32_t>::min());
}

TEST(Z80Slice, Breakpoints) {
    struct Case {
        const char* name;
        uint32_t breakpoint;
        int32_t balance_before;
        uint32_t expect_instructions;
        uint32_t expect_hit;
        int32_t expect_balance;
    };
    // clang-format off
    const Case cases[] = {
        {"at pc: nothing runs, the whole budget is kept", 0x0100, -3, 0, 1, 121},
        {"five NOPs ahead", 0x0105, 0, 5, 1, 99},
        {"behind pc: a full slice", 0x00FF, 0, 25, 0, -1},
        {"none", no_breakpoint, 0, 25, 0, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        cpu_state.pc = 0x0100;
        cpu_state.breakpoint = c.breakpoint;
        // With the breakpoint at pc the slice returns before running anything, so -3 plus 124 is
        // kept as 121. Five NOPs ahead spend 25 of 124 and leave 99. A breakpoint behind pc is
        // never reached, so the slice runs its full 25 NOPs.
        cpu_state.cycle_balance = c.balance_before;
        run_slice();
        EXPECT_EQ(cpu_state.instruction_count, c.expect_instructions) << c.name;
        EXPECT_EQ(cpu_state.breakpoint_hit, c.expect_hit) << c.name;
        EXPECT_EQ(cpu_state.cycle_balance, c.expect_balance) << c.name;
    }
}

TEST(Z80Slice, BreakpointHitIsClearedByTheNextSlice) {
    test::flat_ram_machine();
    // pc is 0 after the setup, so this first slice stops at once and sets the hit flag.
    cpu_state.breakpoint = 0x0000;
    run_slice();
    ASSERT_EQ(cpu_state.breakpoint_hit, 1u);
    cpu_state.breakpoint = no_breakpoint;
    run_slice();
    EXPECT_EQ(cpu_state.breakpoint_hit, 0u);
    EXPECT_GT(cpu_state.instruction_count, 0u);
}

TEST(Z80Slice, StepRunsTheInstructionAtTheBreakpoint) {
    test::flat_ram_machine();
    test::poke(0x0200, {0x3E, 0x77});  // LD A,0x77
    cpu_state.pc = 0x0200;
    cpu_state.breakpoint = 0x0200;
    cpu_state.cycle_balance = 10;
    // step_instruction runs the instruction without checking the breakpoint. LD A,n costs 8 and
    // leaves 2, and the hit flag stays clear.
    step_instruction();
    EXPECT_EQ(cpu_state.af >> 8, 0x77);
    EXPECT_EQ(cpu_state.pc, 0x0202);
    EXPECT_EQ(cpu_state.cycle_balance, 10 - 8);
    EXPECT_EQ(cpu_state.breakpoint_hit, 0u);
}

TEST(Z80Slice, OperandsWrapAtTheTopOfMemory) {
    test::flat_ram_machine();
    test::poke(0xFFFE, {0x01, 0x34});  // LD BC,nn with the high byte at 0x0000
    ram[0x0000] = 0x12;
    cpu_state.pc = 0xFFFE;
    // The operand's low byte comes from 0xFFFF and its high byte from 0x0000, and pc wraps to
    // 0x0001.
    EXPECT_EQ(test::step_cost(), 11);
    EXPECT_EQ(cpu_state.bc, 0x1234);
    EXPECT_EQ(cpu_state.pc, 0x0001);
}

TEST(Z80Slice, WordAccessesWrap) {
    test::flat_ram_machine();
    test::poke(0x0100, {0x22, 0xFF, 0xFF,  // LD (0xFFFF),HL
                        0xF9,              // LD SP,HL
                        0xC5});            // PUSH BC
    cpu_state.pc = 0x0100;
    cpu_state.hl = 0x0001;
    cpu_state.bc = 0xBEEF;
    step_instruction();
    // L lands at 0xFFFF and H wraps around to 0x0000.
    EXPECT_EQ(ram[0xFFFF], 0x01);
    EXPECT_EQ(ram[0x0000], 0x00);
    step_instruction();
    step_instruction();
    // LD SP,HL makes SP 0x0001. PUSH BC then lowers it to 0x0000 to store B, and wraps it to
    // 0xFFFF to store C.
    EXPECT_EQ(cpu_state.sp, 0xFFFF);
    EXPECT_EQ(ram[0xFFFF], 0xEF);
    EXPECT_EQ(ram[0x0000], 0xBE);
}

TEST(Z80Slice, ReadOnlyPagesDropWrites) {
    test::flat_ram_machine();
    // The flag is set in slot 0's entry for page 4, which covers 0x8000-0x9FFF, and
    // select_slots(0) is called after the edit, so the selection is made from the edited entry.
    slot_table[0][4].read_only = 1;
    select_slots(0);
    test::poke(0x0100, {0x32, 0x00, 0x80});  // LD (0x8000),A
    ram[0x8000] = 0x11;
    cpu_state.pc = 0x0100;
    cpu_state.af = 0x9900;
    step_instruction();
    EXPECT_EQ(ram[0x8000], 0x11);
}

TEST(Z80Slice, ResetKeepsInterruptStateAndLeavesTheSlots) {
    test::flat_ram_machine();
    cpu_state.af = cpu_state.bc = cpu_state.de = cpu_state.hl = cpu_state.ix = cpu_state.iy =
        0x1111;
    cpu_state.pc = 0x4000;
    cpu_state.sp = 0x1234;
    cpu_state.af_alt = 0x2222;
    cpu_state.interrupts_enabled = 1;
    cpu_state.interrupt_mode = 2;
    cpu_state.i_register = 0x80;
    cpu_state.instruction_count = 77;
    cpu_state.breakpoint = 0x1000;
    // The slot register set here must survive reset_cpu.
    select_slots(0xFF);
    reset_cpu();
    // The main registers and pc are zeroed and SP becomes 0xFFFF. The alternate AF, the interrupt
    // state, I, the fetch count and the breakpoint all carry over.
    EXPECT_EQ(
        cpu_state.af | cpu_state.bc | cpu_state.de | cpu_state.hl | cpu_state.ix | cpu_state.iy, 0);
    EXPECT_EQ(cpu_state.pc, 0);
    EXPECT_EQ(cpu_state.sp, 0xFFFF);
    EXPECT_EQ(read_slot_register(), 0xFF)
        << "the slots are the machine's reset's, not the processor's";
    EXPECT_EQ(cpu_state.af_alt, 0x2222);
    EXPECT_EQ(cpu_state.interrupts_enabled, 1u);
    EXPECT_EQ(cpu_state.interrupt_mode, 2u);
    EXPECT_EQ(cpu_state.i_register, 0x80);
    EXPECT_EQ(cpu_state.instruction_count, 77u);
    EXPECT_EQ(cpu_state.breakpoint, 0x1000u);
}

TEST(Z80Slice, FetchCountAndR) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t expect_fetches;
    };
    // clang-format off
    const Case cases[] = {
        {"unprefixed", {0x00}, 1},
        {"CB", {0xCB, 0x00}, 2},
        {"ED", {0xED, 0x44}, 2},
        {"DD", {0xDD, 0x21, 0x00, 0x00}, 2},
        {"DD CB d op", {0xDD, 0xCB, 0x05, 0x06}, 3},
        {"FD CB d op", {0xFD, 0xCB, 0x05, 0x46}, 3},
        {"lone DD before NOP, two dispatches", {0xDD, 0x00}, 2},
        {"DD DD before LD IX,nn", {0xDD, 0xDD, 0x21, 0x00, 0x00}, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        test::run_code(c.code);
        // instruction_count counts dispatches, and each prefix counts as one. A doubled DD
        // therefore counts three, and the DD CB and FD CB sequences count three as well.
        EXPECT_EQ(cpu_state.instruction_count, c.expect_fetches) << c.name;
    }
}

TEST(Z80Slice, LoadRThenReadItBack) {
    test::flat_ram_machine();
    test::poke(0x0100, {0xED, 0x4F, 0xED, 0x5F});  // LD R,A; LD A,R
    cpu_state.pc = 0x0100;
    // With A at 0x85, LD R,A keeps bit 7 apart in r_bit7, and the low seven bits then follow the
    // fetch count.
    cpu_state.af = 0x8500;
    step_instruction();
    step_instruction();
    EXPECT_EQ(cpu_state.af >> 8, 0x87);  // two fetches later, bit 7 kept
    EXPECT_EQ(cpu_state.r_bit7, 0x80);
    EXPECT_EQ(cpu_state.af & 0xFF, 0x80);  // S from the value, interrupts disabled
    cpu_state.instruction_count = 0x7F;    // the low seven bits wrap without touching bit 7
    cpu_state.pc = 0x0102;
    step_instruction();
    // The two fetches take the count from 0x7F to 0x81. Its low seven bits are 0x01, and adding
    // the stored bit 7 makes A read 0x81.
    EXPECT_EQ(cpu_state.af >> 8, 0x81);
}

}  // namespace
}  // namespace kelvo
