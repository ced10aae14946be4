// The frame: slice and half-line order, the frame interrupt, the breakpoint stop, odd rows,
// the tick's pause protocol and status refreshes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "machine/tick_thread.h"
#include "memory/memory.h"
#include "video/video.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

constexpr uint16_t counter_address = 0x8000;

class FrameDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine_state();
        // Flat RAM everywhere, so a test program can live at 0x0000 with its handler at 0x0038.
        fill_slot_with_ram(0, ram);
        std::memset(ram, 0, sizeof(ram));
        select_slots(0);
        set_host(&screen);
        cpu_state.pc = 0;
        cpu_state.sp = 0xF000;
        // Interrupt handler: count the interrupts at 0x8000.
        put(0x0038, {0x21, 0x00, 0x80, 0x34, 0xC9});  // LD HL,8000h; INC (HL); RET
        vdp.vdp_register[1] = 0x60;                   // display on, frame interrupt on
        vdp.vdp_register[7] = 0x0F;                   // white backdrop
    }
    void put(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ram[address++] = b;
    }
    void frame() {
        uint64_t z = 0, v = 0, b = 0;
        run_frame(z, v, b);
    }

    // The desktop program's timer thread, ticking every millisecond; stopped before `screen` goes.
    void start_timer() { timer.start(timer_tick, std::chrono::milliseconds(1)); }

    HeadlessHost screen{32};
    TickThread timer;
};

TEST_F(FrameDriverTest, OneFrameIs480SlicesOfSliceLength) {
    put(0x0000, {0x18, 0xFE});  // JR $ : 13 T-states
    frame();
    // 480 x 124 = 59,520 T-states; JR $ costs 13, so the balance stays within one instruction.
    EXPECT_GT(cpu_state.cycle_balance, -13);
    EXPECT_LE(cpu_state.cycle_balance, 0);
    EXPECT_EQ(cpu_state.instruction_count, (59520u - cpu_state.cycle_balance) / 13u);
}

TEST_F(FrameDriverTest, FrameInterruptNeedsBothEnables) {
    put(0x0000, {0xED, 0x56, 0x18, 0xFE});  // IM 1; JR $
    struct Case {
        const char* name;
        uint8_t r1;
        uint32_t enabled;
        uint8_t interrupts;
    };
    const Case cases[] = {
        {"both enabled", 0x60, 1, 1},
        {"VDP disabled", 0x40, 1, 0},
        {"CPU disabled", 0x60, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram[counter_address] = 0;
        vdp.vdp_status = 0;
        cpu_state.pc = 0;
        vdp.vdp_register[1] = c.r1;
        cpu_state.interrupts_enabled = c.enabled;
        frame();
        EXPECT_EQ(ram[counter_address], c.interrupts);
        EXPECT_EQ(vdp.vdp_status & 0x80, 0x80) << "the frame flag is set whatever the enables";
    }
}

// The frame flag of a frame that ran with interrupts disabled stays asserted as a level until
// the status is read or R1 bit 5 is cleared; the processor takes it once it enables interrupts.
TEST_F(FrameDriverTest, FrameInterruptIsALevel) {
    // The routine keeps DE (the main loop's count) at 0x8000 and counts at 0x8002; it returns
    // with interrupts disabled, so each case sees at most one interrupt.
    put(0x0038, {0xED, 0x53, 0x00, 0x80, 0x21, 0x02, 0x80, 0x34,
                 0xC9});  // LD (8000h),DE; LD HL,8002h; INC (HL); RET
    const std::vector<uint8_t> loop = {0xFB, 0x13, 0x18, 0xFD};  // EI; loop: INC DE; JR loop
    struct Case {
        const char* name;
        std::vector<uint8_t> before_ei;  // at 0x0100, then the loop
        uint8_t interrupts;
        int de_low, de_high;  // DE at the interrupt
    };
    const Case cases[] = {
        // clang-format off
        {"taken after EI and one instruction", {}, 1, 1, 1},
        {"a status read takes it away until half-line 431", {0xDB, 0x99}, 1, 2000, 3000},
        {"clearing R1 bit 5 takes it away", {0x3E, 0x40, 0xD3, 0x99, 0x3E, 0x81, 0xD3, 0x99}, 0, 0, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A frame with interrupts disabled leaves the flag set.
        put(0x0000, {0xED, 0x56, 0x18, 0xFE});  // IM 1; JR $
        cpu_state.pc = 0;
        cpu_state.interrupts_enabled = 0;
        vdp.vdp_register[1] = 0x60;
        frame();
        ASSERT_EQ(vdp.vdp_status & 0x80, 0x80);
        std::vector<uint8_t> code = c.before_ei;
        code.insert(code.end(), loop.begin(), loop.end());
        std::copy(code.begin(), code.end(), ram + 0x0100);
        ram[0x8002] = 0;
        cpu_state.pc = 0x0100;
        cpu_state.de = 0;
        frame();
        EXPECT_EQ(ram[0x8002], c.interrupts);
        const int de = ram[0x8000] | ram[0x8001] << 8;
        if (c.interrupts) {
            EXPECT_GE(de, c.de_low);
            EXPECT_LE(de, c.de_high);
        }
    }
}

TEST_F(FrameDriverTest, InterruptComesBetweenSlices431And432) {
    // The handler records which half-line it ran in by reading a counter the main loop bumps
    // once per slice: the loop runs INC DE forever; the handler stores DE.
    put(0x0000, {0xED, 0x56, 0xFB, 0x11, 0x00, 0x00, 0x13, 0x18,
                 0xFD});                          // IM 1; EI; LD DE,0; loop: INC DE; JR loop
    put(0x0038, {0xED, 0x53, 0x00, 0x80, 0xC9});  // LD (8000h),DE; RET
    frame();
    const uint16_t de_at_interrupt = ram[0x8000] | (ram[0x8001] << 8);
    // Each loop pass is INC DE (7) + JR (13) = 20 T-states; 432 slices of 124 precede the interrupt.
    const int expected = (432 * 124 - 23) / 20;
    EXPECT_NEAR(de_at_interrupt, expected, 2);
}

TEST_F(FrameDriverTest, BreakpointStopLeavesLaterRowsAndClearsRunning) {
    // A sled of NOPs (5 T-states each): NOP k starts at T-state 5k, so NOP 2485 (T 12425) runs
    // in the slice of half-line 100 (T-states 12400-12523).
    std::memset(ram, 0x00, 0x4000);
    vdp.vdp_register[7] = 0x04;  // dark blue backdrop
    frame();
    const uint32_t old_colour = screen.pixel_rgb(296, 300);
    vdp.vdp_register[7] = 0x0F;  // the next frame draws white
    cpu_state.pc = 0;
    cpu_state.cycle_balance = 0;
    cpu_state.breakpoint = 2485;
    emulation_running = 1;
    frame();
    EXPECT_EQ(emulation_running.load(), 0u);
    EXPECT_EQ(cpu_state.breakpoint, no_breakpoint);
    EXPECT_EQ(cpu_state.pc, 2485);
    EXPECT_EQ(screen.repaint_requests.load(), 1);
    EXPECT_NE(screen.pixel_rgb(296, 98), old_colour) << "rows before the stop are drawn";
    EXPECT_EQ(screen.pixel_rgb(296, 100), old_colour) << "the stopped half-line is not drawn";
    EXPECT_EQ(screen.pixel_rgb(296, 300), old_colour);
    // The border overlay still runs: row 0 is the face colour (away from its lighter rim).
    const rgb_colour f = screen.face;
    EXPECT_EQ(screen.pixel_rgb(10, 0), (uint32_t{f.r} << 16) | (f.g << 8) | f.b);
}

TEST_F(FrameDriverTest, LockFailureRunsNoProcessor) {
    put(0x0000, {0x18, 0xFE});
    screen.lock_fails = true;
    frame();
    EXPECT_EQ(cpu_state.instruction_count, 0u);
    EXPECT_EQ(cpu_state.pc, 0);
}

TEST_F(FrameDriverTest, ScanlineMultipliers) {
    put(0x0000, {0x18, 0xFE});
    tv_border = 0;
    struct Case {
        uint32_t bright, intensity;
        uint32_t even_m, odd_m;
    };
    const Case cases[] = {{100, 64, 128, 64}, {0, 64, 0, 0}, {199, 128, 254, 254}};
    // The backdrop is colour 15; each channel is scaled by m / 128 and held at 255.
    const uint32_t blue = static_cast<uint32_t>(palette32[15]) & 0xFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bright " << c.bright << " intensity " << c.intensity);
        bright = c.bright;
        scanline_intensity = c.intensity;
        frame();
        auto channel = [&](int row) { return screen.pixel_rgb(0, row) & 0xFF; };
        EXPECT_EQ(channel(100), std::min<uint32_t>(255, (blue * c.even_m) >> 7)) << "even row";
        EXPECT_EQ(channel(101), std::min<uint32_t>(255, (blue * c.odd_m) >> 7)) << "odd row";
    }
}

TEST_F(FrameDriverTest, SlowSettingSkipsOddRowsFromTheSecondFrame) {
    put(0x0000, {0x18, 0xFE});
    apply_slow_setting();
    EXPECT_EQ(scanline_intensity.load(), 0u);
    EXPECT_EQ(tv_border.load(), 0u);
    // Paint markers into an odd row: the first frame still draws it (black), later ones do not.
    std::memset(screen.pixels() + 101 * screen.pitch(), 0x33, 16);
    frame();
    EXPECT_EQ(screen.pixel_rgb(0, 101), 0u) << "the first frame draws its odd rows black";
    EXPECT_EQ(odd_rows.load(), OddRows::blank_pending);
    std::memset(screen.pixels() + 101 * screen.pitch(), 0x33, 16);
    frame();
    EXPECT_EQ(screen.pixels()[101 * screen.pitch()], 0x33);
    EXPECT_EQ(frame_state.row_colours[101], 0u);
    EXPECT_EQ(odd_rows.load(), OddRows::skipped);
    EXPECT_NE(screen.pixel_rgb(0, 100), 0u) << "even rows are still drawn";
}

TEST_F(FrameDriverTest, TicksDoNothingWhilePausedAndRefreshEverySixtyRunningTicks) {
    put(0x0000, {0x18, 0xFE});
    emulation_running = 0;
    timer_tick();
    EXPECT_EQ(timing.tick_count, 0u);
    EXPECT_EQ(screen.status_text(1), "");
    EXPECT_EQ(screen.frames_presented.load(), 0);

    emulation_running = 1;
    timer_tick();
    EXPECT_EQ(timing.tick_count, 1u);
    EXPECT_EQ(screen.status_text(1).rfind("Z80:", 0), 0u) << "the first running tick refreshes";
    screen.post_status_text(1, "");
    for (int i = 0; i < 59; ++i) timer_tick();
    EXPECT_EQ(screen.status_text(1), "") << "no refresh before 60 more ticks";
    timer_tick();
    EXPECT_EQ(screen.status_text(1).rfind("Z80:", 0), 0u);
    EXPECT_EQ(screen.frames_presented.load(), 61);
}

TEST_F(FrameDriverTest, PauseHoldsTheTimerThreadOut) {
    put(0x0000, {0x18, 0xFE});
    emulation_running = 1;
    start_timer();
    for (int round = 0; round < 20; ++round) {
        pause_emulation();
        // No tick may run now: the machine state is ours.
        const uint32_t count = cpu_state.instruction_count;
        const uint32_t ticks = timing.tick_count;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(cpu_state.instruction_count, count);
        EXPECT_EQ(timing.tick_count, ticks);
        cpu_state.pc = 0;
        resume_emulation();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pause_emulation();
    timer.stop();
    EXPECT_GT(timing.tick_count, 0u);
}

TEST_F(FrameDriverTest, BreakpointStopOnTheTimerThreadHandsTheMachineBack) {
    put(0x0000, {0x3C, 0x18, 0xFD});  // loop: INC A; JR loop
    emulation_running = 0;
    start_timer();
    // As the debugger does: hold the machine, set the breakpoint, let go while it runs there.
    pause_emulation();
    for (int round = 1; round <= 10; ++round) {
        cpu_state.breakpoint = 0x0001;
        resume_emulation();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen.repaint_requests.load() < round &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(screen.repaint_requests.load(), round) << "round " << round;
        EXPECT_EQ(emulation_running.load(), 0u)
            << "the stop clears running before it asks to repaint";
        pause_emulation();
        EXPECT_TRUE(release_breakpoint_hold()) << "the stop held the machine, round " << round;
        EXPECT_EQ(pause_holds(), 1) << "only ours is left";
        EXPECT_EQ(cpu_state.pc, 0x0001) << "round " << round;
        EXPECT_EQ(cpu_state.breakpoint, no_breakpoint);
        EXPECT_EQ(cpu_state.af >> 8, round & 0xFF) << "one INC A per run";
        step_instruction();  // over the breakpoint, as F7 does
    }
    timer.stop();
}

// Pauses are counted holds: the machine runs again only when the last one is given back, and
// a breakpoint stop is a hold of its own until someone takes it over.
TEST_F(FrameDriverTest, PauseHoldsAreCounted) {
    reset_pause_state();
    resume_emulation();
    EXPECT_EQ(emulation_running.load(), 1u) << "nobody holds the machine";
    pause_emulation();  // the debugger
    pause_emulation();  // a dialog opened beside it
    resume_emulation();
    EXPECT_EQ(emulation_running.load(), 0u) << "the dialog's resume leaves the debugger's pause";
    EXPECT_EQ(pause_holds(), 1);
    resume_emulation();
    EXPECT_EQ(emulation_running.load(), 1u);
    resume_emulation();
    EXPECT_EQ(pause_holds(), 0) << "a resume without a hold does not go below zero";

    put(0x0000, {0x00, 0x18, 0xFD});  // NOP; JR 0000h
    cpu_state.breakpoint = 0x0001;
    frame();
    EXPECT_EQ(emulation_running.load(), 0u);
    EXPECT_EQ(pause_holds(), 1) << "the stop holds the machine";
    pause_emulation();  // a dialog pauses and resumes while the machine is stopped
    resume_emulation();
    EXPECT_EQ(emulation_running.load(), 0u) << "and it stays stopped";
    EXPECT_TRUE(release_breakpoint_hold());
    EXPECT_FALSE(release_breakpoint_hold()) << "a stop is taken over once";
    EXPECT_EQ(emulation_running.load(), 1u);
}

// The dialog moves the intensity while frames run: whatever the interleaving, once the dialog
// has asked for the odd rows to be drawn, frames after that never skip them.
TEST_F(FrameDriverTest, OddRowsSettingRacesNoFrameThread) {
    put(0x0000, {0x18, 0xFE});
    tv_border = 0;
    emulation_running = 1;
    start_timer();
    int skipped_after_draw = 0;
    for (int round = 0; round < 300; ++round) {
        scanline_intensity = 0;
        odd_rows = OddRows::blank_requested;
        // Let the request reach the frame driver about the time it steps it on.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 150));
        scanline_intensity = 64;
        odd_rows = OddRows::drawn;
        const int presented = screen.frames_presented.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen.frames_presented.load() < presented + 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (odd_rows.load() != OddRows::drawn) ++skipped_after_draw;
    }
    pause_emulation();
    timer.stop();
    EXPECT_EQ(skipped_after_draw, 0);
}

TEST_F(FrameDriverTest, VideoSettingsChangeWhileTheTimerThreadRuns) {
    put(0x0000, {0x18, 0xFE});
    emulation_running = 1;
    start_timer();
    // The settings dialog writes these on its own thread without pausing the machine.
    for (uint32_t i = 0; i < 200; ++i) {
        scanline_intensity = i % 129;
        bright = i % 200;
        tv_border = i & 1;
        if (i % 50 == 0) apply_slow_setting();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A whole frame begun after the last change shows it: brightness 0 draws black.
    bright = 0;
    tv_border = 0;
    const int presented = screen.frames_presented.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen.frames_presented.load() < presented + 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    pause_emulation();
    timer.stop();
    ASSERT_GE(screen.frames_presented.load(), presented + 2);
    EXPECT_EQ(screen.pixel_rgb(296, 200), 0u);
}

}  // namespace
