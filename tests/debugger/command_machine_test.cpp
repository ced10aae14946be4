// The command box on the real processor: F7 runs exactly one instruction, F8 runs a whole
// subroutine and stops after the CALL, and RESET reaches the processor.
#include <gtest/gtest.h>

#include "debugger/debugger.h"
#include "flat_memory.h"
#include "machine/machine.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

class CommandMachine : public testing::Test {
protected:
    void SetUp() override {
        use_flat_ram();
        reset_cpu_state();
        reset_port_tables();
        reset_debugger_state();
        emulation_running.store(0);
        poke(0x4000, {0xCD, 0x00, 0x50, 0x00});  // CALL 5000; NOP
        poke(0x5000, {0x3E, 0x07, 0xC9});        // LD A,07; RET
        cpu_state.pc = 0x4000;
        cpu_state.sp = 0xF000;
        disassembly_start = 0x4000;
        disassembly_listing();
    }
    void TearDown() override { emulation_running.store(0); }

    ZodidazState form;
};

TEST_F(CommandMachine, F7OnACallExecutesOnlyTheCall) {
    const CommandResult result = input_key_down(form, vk_f7, "", machine_debug_target());
    EXPECT_TRUE(result.repaint);
    EXPECT_EQ(cpu_state.pc, 0x5000);
    EXPECT_EQ(cpu_state.sp, 0xEFFE);
    EXPECT_EQ(disassembly_start, 0x5000);
    EXPECT_EQ(cpu_state.af >> 8, 0) << "the subroutine must not have run";

    // The registers the step changed are the ones the window shows in red.
    const RegisterValues now = snapshot_registers(cpu_state);
    for (int r = snap_af; r <= snap_pc; ++r)
        EXPECT_EQ(form.register_snapshot[r] != now[r], r == snap_sp || r == snap_pc) << r;
}

TEST_F(CommandMachine, F8OnACallRunsTheSubroutineAndStopsAfterIt) {
    const CommandResult result = input_key_down(form, vk_f8, "", machine_debug_target());
    EXPECT_FALSE(result.repaint);
    EXPECT_EQ(cpu_state.breakpoint, 0x4003u);
    ASSERT_EQ(emulation_running.load(), 1u) << "F8 lets the machine run";

    // What the ticks do while the machine runs.
    for (int slice = 0; slice < 100 && !cpu_state.breakpoint_hit; ++slice) run_slice();
    ASSERT_TRUE(cpu_state.breakpoint_hit);
    EXPECT_EQ(cpu_state.pc, 0x4003);
    EXPECT_EQ(cpu_state.af >> 8, 0x07);
    EXPECT_EQ(cpu_state.sp, 0xF000);
}

TEST_F(CommandMachine, ResetWhileRunningPausesThenResets) {
    emulation_running.store(1);
    const CommandResult result = execute_command_line("reset", machine_debug_target());
    EXPECT_EQ(emulation_running.load(), 0u);
    EXPECT_EQ(result.pages, CommandResult::Pages::show);
    EXPECT_EQ(cpu_state.pc, 0);
    EXPECT_EQ(cpu_state.sp, 0xFFFF);
}

}  // namespace
}  // namespace kelvo
