// The command box on the real processor: F7 runs exactly one instruction (on a halted processor,
// up to the interrupt routine), F8 runs a whole subroutine and stops after the CALL, and RESET
// reaches the processor.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "debugger/debugger.h"
#include "flat_memory.h"
#include "host/host.h"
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
        reset_pause_state();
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
        poke(0x0038, {0xC9});                  // RET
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

// F8 and "B addr" pressed on the window's thread right as the timer thread stops at the
// breakpoint (and now and then while it still runs toward it): the command box takes the
// debugger's hold, which waits for the stopping tick, before it writes the breakpoint. Run under
// ThreadSanitizer by scripts/test-extra.
TEST(CommandBoxThreads, BreakpointStopRacesTheCommandBox) {
    HeadlessHost screen(32);
    set_host(&screen);
    reset_machine_state();
    use_flat_ram();
    poke(0x0000, {0x3C, 0x18, 0xFD});  // loop: INC A; JR loop
    cpu_state.sp = 0xF000;
    const DebugTarget machine = machine_debug_target();
    ZodidazState form;
    machine.pause();  // the window opens
    disassembly_start = 0;
    disassembly_listing();  // the second line, and so F8's breakpoint, is 0001
    TickThread timer;
    timer.start(timer_tick, std::chrono::milliseconds(1));
    int stops = 0;
    for (int round = 0; round < 200; ++round) {
        const bool line = round % 2 == 1;
        const CommandResult result = line ? execute_command_line("B 0001", machine)
                                          : input_key_down(form, vk_f8, "", machine);
        // B hides the pages; F8 keeps them (and shows them again if it found the machine
        // running or stopped but not yet taken).
        ASSERT_EQ(result.pages == CommandResult::Pages::hide, line) << "round " << round;
        ASSERT_TRUE(machine.running()) << "the command gave the hold up, round " << round;
        if (round % 5 == 4) continue;  // the next command comes while the machine runs
        // Wait for the stop to show, then act at once, while the stopping tick may still run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (emulation_running.load() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(emulation_running.load(), 0u) << "no stop, round " << round;
        // Every third stop is taken by the window's repaint first, as the queued request does.
        if (round % 3 == 0 && machine.take_stop()) ++stops;
    }
    machine.pause();
    timer.stop();
    EXPECT_FALSE(machine.running());
    EXPECT_EQ(pause_holds(), 1) << "the debugger's hold, every stop's hold taken over";
    EXPECT_FALSE(release_breakpoint_hold());
    EXPECT_GT(stops, 0);
    machine.resume();
    EXPECT_EQ(emulation_running.load(), 1u);
    emulation_running = 0;
}

// Steps and watchpoints from the command box while the timer thread runs the machine: each run
// the box starts ends in the processor loop of a tick, and the next command takes that stop.
TEST(CommandBoxThreads, StepsAndWatchpointsStopTheRunningMachine) {
    HeadlessHost screen(32);
    set_host(&screen);
    reset_machine_state();
    use_flat_ram();
    clear_watchpoints();
    // 0000 CALL 0010 / JR 0000; 0010 INC A / LD (C000),A / RET
    poke(0x0000, {0xCD, 0x10, 0x00, 0x18, 0xFB});
    poke(0x0010, {0x3C, 0x32, 0x00, 0xC0, 0xC9});
    cpu_state.sp = 0xF000;
    const DebugTarget machine = machine_debug_target();
    machine.pause();
    TickThread timer;
    timer.start(timer_tick, std::chrono::milliseconds(1));
    const auto wait_for_stop = [] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (emulation_running.load() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return emulation_running.load() == 0;
    };
    execute_command_line("W C000 if A == 40", machine);
    for (int round = 0; round < 20; ++round) {
        // At 0000 the step runs through the routine; after a watch stop at 0014 it leaves it.
        const bool at_call = cpu_state.pc == 0x0000;
        ASSERT_TRUE(at_call || cpu_state.pc == 0x0014) << "round " << round;
        const uint8_t a = static_cast<uint8_t>(cpu_state.af >> 8);
        execute_command_line(at_call ? "SO" : "SR", machine);
        ASSERT_TRUE(wait_for_stop()) << "round " << round;
        machine.pause();
        EXPECT_EQ(cpu_state.pc, 0x0003) << "round " << round;
        EXPECT_EQ(static_cast<uint8_t>(cpu_state.af >> 8), at_call ? a + 1 : a)
            << "round " << round;
        execute_command_line("T 0000", machine);
        ASSERT_TRUE(wait_for_stop()) << "round " << round;
        machine.pause();
        if (round == 10) {
            execute_command_line("G", machine);
            ASSERT_TRUE(wait_for_stop());
            machine.pause();
            EXPECT_EQ(last_stop, StopKind::watchpoint);
            EXPECT_EQ(ram[0xC000], 40);
        }
    }
    timer.stop();
    EXPECT_EQ(pause_holds(), 1) << "the debugger's hold, every stop's hold taken over";
    clear_watchpoints();
    machine.resume();
    emulation_running = 0;
}

}  // namespace
}  // namespace kelvo
