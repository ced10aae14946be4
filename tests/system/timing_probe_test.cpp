// The timing cartridge measures each machine timing with the machine itself: a frame from the
// status polls of 64 frames, a line from two sprite collisions 160 lines apart, and the way from
// the frame interrupt to picture line 0 from a split timed from the interrupt.
#include <cmath>
#include <cstdio>

#include "machine_fixture.h"

using namespace kelvo;

namespace {

constexpr uint16_t results = 0xE000;
constexpr uint16_t done_flag = 0xE0FF;

// The cartridge's loops, in T-states with the MSX wait state (see timing_probe.asm).
constexpr int frames_counted = 64;
constexpr double frame_turn = 41, flag_turn = 44, frame_start = 55;
constexpr double collision_turn = 46, collision_start = 47;
constexpr int first_line = 10, last_line = 170;
// From the interrupt's acknowledge to the write that turns the backdrop white.
constexpr int split_tstates = 20 + 12 + 8 + 12 + 8 + 12 + 11 + 30 * 1049 - 5 + 8 + 12 + 8;

class TimingProbeTest : public kelvo_test::MachineTest {
protected:
    int colour_at(int x, int line) const {
        const uint32_t rgb = screen.pixel_rgb(40 + 2 * x, 48 + 2 * line);
        for (int i = 1; i < 16; ++i)
            if ((palette32[i] & 0xFFFFFF) == rgb) return i;
        return -1;
    }
    unsigned word_at(uint16_t address) const { return ram[address] | ram[address + 1] << 8; }
};

TEST_F(TimingProbeTest, EachTimingMeasuresAsItsMachine) {
    struct timing_case {
        Timing timing;
        double frame_tstates;  // T-states per frame
        double line_tstates;   // T-states per MSX line
        int lines;             // MSX lines per frame
        int interrupt_lines;   // from the interrupt to the start of picture line 0
        // Where within its line a collision is seen: in spec once the line's first half-line
        // is drawn, in the real machines' timings once the line is drawn.
        double collision_seen;
    };
    const timing_case cases[] = {
        {Timing::spec, 59520, 248, 240, 48, 0.5},
        {Timing::ntsc, 59736, 228, 262, 70, 1.0},
        {Timing::pal, 71364, 228, 313, 121, 1.0},
    };
    for (const timing_case& c : cases) {
        SCOPED_TRACE(timing_name(c.timing));
        SetUp();
        tv_border = 0;
        select_timing(c.timing);
        insert("timing_probe.rom");
        int frames = 0;
        while (ram[done_flag] != 0x5A && frames < 400) run_frames(1), ++frames;
        ASSERT_EQ(ram[done_flag], 0x5A) << timing_name(c.timing);

        const double turns = word_at(results) + 65536.0 * ram[results + 2];
        const double elapsed = frame_start + frame_turn * turns + 16 * std::floor(turns / 256) +
                               16 * std::floor(turns / 65536) + flag_turn * (frames_counted - 1);
        const double frame = elapsed / frames_counted;
        const double first = collision_start + collision_turn * word_at(results + 4);
        const double last = collision_start + collision_turn * word_at(results + 6);
        const double line = (last - first) / (last_line - first_line);
        const double interrupt_to_line0 = first - (first_line + c.collision_seen) * line;

        // The split: the first picture line shown white.
        run_frames(3);
        int split_line = -1;
        for (int l = 0; l < 192 && split_line < 0; ++l)
            if (colour_at(128, l) == 15) split_line = l;
        ASSERT_GE(split_line, 0) << timing_name(c.timing) << ": no white line";
        EXPECT_EQ(colour_at(128, split_line - 1), 4) << timing_name(c.timing);
        const int split_interrupt_lines =
            static_cast<int>(split_tstates / c.line_tstates) - split_line;

        std::printf(
            "%s: frame %.2f T, line %.2f T, %.2f lines, interrupt to line 0 %.0f T "
            "(split: %d lines)\n",
            timing_name(c.timing), frame, line, frame / line, interrupt_to_line0,
            split_interrupt_lines);
        EXPECT_NEAR(frame, c.frame_tstates, 1.0) << timing_name(c.timing);
        EXPECT_NEAR(line, c.line_tstates, 1.0) << timing_name(c.timing);
        EXPECT_EQ(std::lround(frame / line), c.lines) << timing_name(c.timing);
        // A collision is seen within one poll turn of when it is set.
        EXPECT_NEAR(interrupt_to_line0, c.interrupt_lines * c.line_tstates, collision_turn)
            << timing_name(c.timing);
        EXPECT_EQ(split_interrupt_lines, c.interrupt_lines) << timing_name(c.timing);
    }
}

}  // namespace
