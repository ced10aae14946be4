// The command box on the real processor: F7 runs exactly one instruction (on a halted processor,
// up to the interrupt routine), F8 runs a whole subroutine and stops after the CALL, and RESET
// reaches the processor.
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

bool frame_flag = false;
bool test_line() { return frame_flag; }

// A processor halted with interrupts enabled waits for an interrupt only running frames bring:
// F7 runs the machine to the routine's first instruction and lists it. Halted with interrupts
// disabled, it stays halted.
TEST_F(CommandMachine, F7OnAHaltedProcessor) {
    struct Case {
        const char* name;
        uint8_t enable;  // EI or DI before the HALT
        bool runs;
        int32_t listing;
    };
    const Case cases[] = {
        {"EI; HALT runs to the interrupt routine", 0xFB, true, 0x0038},
        {"DI; HALT stays halted", 0xF3, false, 0x6001},
    };
    for (const Case& c : cases) {
        SetUp();
        interrupt_line = test_line;
        frame_flag = false;
        poke(0x6000, {c.enable, 0x76, 0x00});  // EI or DI; HALT; NOP
        poke(0x0038, {0xC9});                   // RET
        cpu_state.pc = 0x6000;
        cpu_state.interrupt_mode = 1;
        run_slice();
        ASSERT_EQ(cpu_state.halted, 1u) << c.name;
        EXPECT_EQ(listing_start(cpu_state), 0x6001) << c.name << ": the listing shows the HALT";

        const CommandResult result = input_key_down(form, vk_f7, "", machine_debug_target());
        EXPECT_EQ(disassembly_start, c.listing) << c.name;
        EXPECT_EQ(emulation_running.load(), c.runs ? 1u : 0u) << c.name;
        EXPECT_EQ(result.repaint, !c.runs) << c.name;
        if (c.runs) {
            EXPECT_EQ(cpu_state.breakpoint, 0x0038u) << c.name;
            for (int slice = 0; slice < 10; ++slice) run_slice();
            EXPECT_FALSE(cpu_state.breakpoint_hit) << c.name << ": no stop before the interrupt";
            frame_flag = true;
            run_slice();
            EXPECT_TRUE(cpu_state.breakpoint_hit) << c.name;
            EXPECT_EQ(cpu_state.pc, 0x0038) << c.name;
            EXPECT_EQ(cpu_state.halted, 0u) << c.name;
        } else {
            EXPECT_EQ(cpu_state.halted, 1u) << c.name;
            EXPECT_EQ(cpu_state.pc, 0x6002) << c.name;
        }
    }
    interrupt_line = no_interrupt;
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
