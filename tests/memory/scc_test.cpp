// The SCC of a Konami SCC cartridge as the processor reaches it (the register window, its
// repeats, read-back) and as it sounds (frequency and level measured on the samples).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

// Every test starts with a 128 KB Konami SCC image filled with 0xEE, with slot 1 selected in every
// window. The SCC window stays hidden until 0x3F is written to 0x9000.
class Scc : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(empty_page, 0, sizeof(empty_page));
        reset_slot_state();
        reset_cartridge_state();
        reset_cpu_state();
        image_.assign(131072, 0xEE);
        ASSERT_TRUE(load_cartridge_bytes(image_.data(), image_.size(), mapper_type::konami_scc).ok);
        select_slots(0x55);
    }
    void TearDown() override { reset_cartridge_state(); }

    // Channel `ch` (0-3) plays a square wave: 16 steps high, 16 low.
    static void square_wave(int ch) {
        // As signed bytes, 0x7F is +127 and 0x80 is -128. Steps 0-15 are high and steps 16-31 are
        // low, so there is one rising zero crossing per 32 steps.
        for (int i = 0; i < 32; ++i)
            write_byte(static_cast<uint16_t>(0x9800 + ch * 32 + i), i < 16 ? 0x7F : 0x80);
    }
    static void set_period(int ch, uint16_t period) {
        // Each channel's period occupies two consecutive registers from 0x9880: the low byte, then
        // the high byte.
        write_byte(static_cast<uint16_t>(0x9880 + 2 * ch), static_cast<uint8_t>(period));
        write_byte(static_cast<uint16_t>(0x9881 + 2 * ch), static_cast<uint8_t>(period >> 8));
    }
    static std::vector<int16_t> render(int count) {
        std::vector<int16_t> samples(static_cast<size_t>(count));
        // render advances the chip by exactly count output samples.
        scc_render(samples.data(), count);
        return samples;
    }

    std::vector<uint8_t> image_;
};

// 0x9000-0x97FF is the bank register for 0x8000-0x9FFF. Only the value 0x3F there makes
// 0x9800-0x9FFF reach the SCC.
TEST_F(Scc, WindowAppearsOnlyWithBank3At3F) {
    write_byte(0x9800, 0x12);
    EXPECT_EQ(read_byte(0x9800), 0xEE) << "hidden: the ROM answers";
    EXPECT_EQ(cartridge.scc.waveform[0][0], 0) << "hidden: writes do not reach the chip";
    write_byte(0x9000, 0x3F);
    EXPECT_EQ(read_byte(0x9800), 0x00);
    // The window begins at 0x9800. 0x97FF still reads the ROM segment even while the window is
    // open.
    EXPECT_EQ(read_byte(0x97FF), 0xEE) << "below the window the selected segment stays";
    write_byte(0x9800, 0x12);
    EXPECT_EQ(cartridge.scc.waveform[0][0], 0x12);
    write_byte(0x9000, 0x02);
    EXPECT_EQ(read_byte(0x9800), 0xEE) << "hidden again";
    write_byte(0x9000, 0x3F);
    EXPECT_EQ(read_byte(0x9800), 0x12) << "the register survives while hidden";
}

// Within each 0x100 block from 0x9800, the map is: 0x00-0x7F are the four waveforms, 0x80-0x8F are
// the periods, volumes and enable, 0x90-0x9F repeat 0x80-0x8F, and 0xE0-0xFF are the deformation
// register.
TEST_F(Scc, RegisterMapRepeatsAndReadsBack) {
    write_byte(0x9000, 0x3F);
    struct Case {
        const char* name;
        uint16_t address;
        uint8_t value;
    };
    // Decoding examples: 0x983F is waveform 1, step 31. 0x9998 is offset 0x98, a repeat of 0x88,
    // which is channel 5's low period byte. 0x9E8B is volume 1, which keeps only the low nibble,
    // so 0xFA becomes 0x0A.
    const Case cases[] = {
        // clang-format off
        {"channel 1 waveform", 0x9800, 0x11},  {"channel 2 waveform", 0x983F, 0x22},
        {"channel 4 waveform", 0x9F60, 0xC4},  {"channel 1 period low", 0x9880, 0x34},
        {"channel 1 period high", 0x9881, 0xF2}, {"channel 5 period (repeat at 0x90)", 0x9998, 0x56},
        {"channel 5 period high", 0x9899, 0x01}, {"channel 2 volume", 0x9E8B, 0xFA},
        {"enable bits", 0x988F, 0xFF},        {"deformation (repeat at 0x9FE0)", 0x9FE5, 0x23},
        // clang-format on
    };
    for (const Case& c : cases) write_byte(c.address, c.value);
    const SccState& scc = cartridge.scc;
    EXPECT_EQ(scc.waveform[0][0], 0x11);
    EXPECT_EQ(scc.waveform[1][31], 0x22);
    EXPECT_EQ(static_cast<uint8_t>(scc.waveform[3][0]), 0xC4);
    EXPECT_EQ(scc.period[0], 0x234) << "12 bits: the high nibble only";
    EXPECT_EQ(scc.period[4], 0x156);
    EXPECT_EQ(scc.volume[1], 0x0A);
    // Only five enable bits exist, so 0xFF becomes 0x1F.
    EXPECT_EQ(scc.enable, 0x1F);
    EXPECT_EQ(scc.deformation, 0x23);
    // The map repeats every 0x100 up to 0x9FFF. Waveform bytes read back, including offset 0x60,
    // which is channel 4's waveform. Everything from 0x80 up reads 0xFF.
    for (uint16_t repeat = 0x9800; repeat < 0xA000; repeat += 0x100) {
        EXPECT_EQ(read_byte(repeat), 0x11) << std::hex << repeat;
        EXPECT_EQ(read_byte(static_cast<uint16_t>(repeat + 0x3F)), 0x22) << std::hex << repeat;
        EXPECT_EQ(read_byte(static_cast<uint16_t>(repeat + 0x60)), 0xC4) << std::hex << repeat;
        EXPECT_EQ(read_byte(static_cast<uint16_t>(repeat + 0x80)), 0xFF) << "write-only";
        EXPECT_EQ(read_byte(static_cast<uint16_t>(repeat + 0x8F)), 0xFF) << "write-only";
        EXPECT_EQ(read_byte(static_cast<uint16_t>(repeat + 0xE0)), 0xFF) << "write-only";
    }
    EXPECT_EQ(scc.deformation, 0x23) << "reading does not write the deformation register";
    // The debugger's reads are the processor's: no side effects, same bytes.
    EXPECT_EQ(peek_byte(0x9A00), 0x11);
}

// Channel 0 plays the square wave at volume 15, with only enable bit 0 set. One second of 48000
// samples counts the rising crossings, which equals the tone's frequency. For period 31 that is
// 3579545 / (32 * 32), about 3496 Hz.
TEST_F(Scc, FrequencyFollowsThePeriod) {
    write_byte(0x9000, 0x3F);
    square_wave(0);
    write_byte(0x988A, 15);
    write_byte(0x988F, 0x01);
    for (uint16_t period : {0x1FD, 0x0FE, 100, 31}) {
        set_period(0, period);
        const std::vector<int16_t> s = render(48000);
        int rising = 0;
        for (size_t i = 1; i < s.size(); ++i) rising += s[i - 1] < 0 && s[i] >= 0;
        const double expected = 3579545.0 / (32.0 * (period + 1));
        // The count may miss by 0.5% plus one crossing.
        EXPECT_NEAR(rising, expected, expected * 0.005 + 1) << "period " << period;
    }
}

TEST_F(Scc, LevelsVolumesAndChannel5) {
    write_byte(0x9000, 0x3F);
    square_wave(3);
    // Channels 4 and 5 get the same period and volume 15. Channel 5 has no waveform of its own.
    set_period(3, 200);
    set_period(4, 200);
    write_byte(0x988D, 15);
    write_byte(0x988E, 15);
    auto peak = [](const std::vector<int16_t>& s) {
        int p = 0;
        for (int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
        return p;
    };
    write_byte(0x988F, 0x08);
    const std::vector<int16_t> four = render(4800);
    // One channel at volume 15 peaks at 127 * 15 = 1905.
    EXPECT_NEAR(peak(four), 127 * 15, 15) << "one channel at full volume";
    write_byte(0x988F, 0x10);
    const std::vector<int16_t> five = render(4800);
    EXPECT_NEAR(peak(five), 127 * 15, 15) << "channel 5 plays channel 4's waveform";
    write_byte(0x988F, 0x00);
    EXPECT_EQ(peak(render(480)), 0) << "disabled channels are silent";
    write_byte(0x988F, 0x18);
    write_byte(0x988E, 7);
    // With both channels enabled at volumes 15 and 7, the peak reaches 127 * (15 + 7) = 2794.
    EXPECT_NEAR(peak(render(4800)), 127 * 22, 30) << "volumes add";
    // scc_peak must cover five channels at volume 15 on the -128 step: 5 * 15 * 128 = 9600.
    EXPECT_LE(5 * 15 * 128, scc_peak);
}

// The chip as defined clock by clock: each channel holds a waveform step for (period + 1)
// clocks, and a sample is the volume-weighted sum over its clocks divided by their number.
struct clock_walk {
    // The reference starts from a copy of the emulated chip's state, then advances its own copy.
    SccState s;
    int16_t next() {
        // There are 3579545 / 48000, about 74.57, chip clocks per sample. The remainder carries
        // over, so each sample covers 74 or 75 clocks, never zero.
        s.clock_phase += 3579545;
        const uint32_t clocks = s.clock_phase / 48000;
        s.clock_phase %= 48000;
        int32_t mix = 0;
        for (int ch = 0; ch < 5; ++ch) {
            int32_t sum = 0;
            for (uint32_t c = 0; c < clocks; ++c) {
                // A channel whose countdown reaches zero reloads period + 1 clocks and moves to
                // the next of its 32 steps.
                if (s.countdown[ch] == 0) {
                    s.countdown[ch] = s.period[ch] + 1u;
                    s.position[ch] = (s.position[ch] + 1) & 31;
                }
                // Channel 5 (index 4) reads channel 4's waveform.
                sum += s.waveform[ch < 4 ? ch : 3][s.position[ch]];
                --s.countdown[ch];
            }
            // Disabled channels still advance their step and countdown. Only their contribution to
            // the mix is dropped.
            if (s.enable & (1 << ch)) mix += sum * s.volume[ch];
        }
        return static_cast<int16_t>(mix / static_cast<int32_t>(clocks));
    }
};

TEST_F(Scc, RendersAsTheClockByClockWalk) {
    write_byte(0x9000, 0x3F);
    uint32_t seed = 12345;
    // A fixed linear congruential sequence fills all 128 waveform bytes from 0x9800 with
    // repeatable pseudo-random values.
    for (int i = 0; i < 128; ++i) {
        seed = seed * 1103515245 + 12345;
        write_byte(static_cast<uint16_t>(0x9800 + i), static_cast<uint8_t>(seed >> 16));
    }
    write_byte(0x988F, 0x1F);
    // Volumes 9 to 13 go to channels 1 to 5 at 0x988A-0x988E.
    for (int ch = 0; ch < 5; ++ch) write_byte(static_cast<uint16_t>(0x988A + ch), 9 + ch);
    struct Case {
        const char* name;
        uint16_t periods[5];
    };
    // clang-format off
    const Case cases[] = {
        {"the shortest periods", {0, 1, 2, 3, 5}},
        {"about one step a sample", {73, 74, 75, 76, 149}},
        {"long periods", {0x100, 0x3FF, 0x800, 0xFFE, 0xFFF}},
        {"lowered, still a sample or longer", {74, 90, 100, 200, 75}},
        {"lowered below the step in progress", {0, 7, 30, 60, 70}},
    };
    // clang-format on
    clock_walk walk{cartridge.scc};
    // The cases run one after another without a reset. Each new set of periods therefore starts
    // while the previous steps are still counting down.
    for (const Case& c : cases) {
        for (int ch = 0; ch < 5; ++ch) set_period(ch, c.periods[ch]);
        // set_period changes only the emulated chip, so the reference copy gets the same periods
        // here.
        std::copy(std::begin(c.periods), std::end(c.periods), walk.s.period);
        const std::vector<int16_t> s = render(3000);
        int differ = 0;
        for (int16_t v : s) differ += v != walk.next();
        EXPECT_EQ(differ, 0) << c.name;
        // Besides every sample, the whole chip state must match the reference afterwards,
        // including phase, countdowns and positions.
        EXPECT_EQ(cartridge.scc, walk.s) << c.name;
    }
}

// Ticks whose sound nobody keeps move the chip on without making samples; it must end where
// rendering would have left it.
TEST_F(Scc, SkippingLeavesTheChipAsRenderingDoes) {
    write_byte(0x9000, 0x3F);
    write_byte(0x988F, 0x1F);
    // The deformation values cover zero, each of bits 0 and 1, and bit 5.
    for (const uint8_t deformation : {0x00, 0x01, 0x02, 0x20}) {
        write_byte(0x98E0, deformation);
        const uint16_t periods[5] = {0, 9, 74, 0x1A5, 0xFFF};
        for (int ch = 0; ch < 5; ++ch) set_period(ch, periods[ch]);
        for (const int count : {1, 100, 768, 5000}) {
            // Each count starts from the same state: the result of rendering is saved, the state
            // is restored, and then the same count is skipped.
            const SccState before = cartridge.scc;
            render(count);
            const SccState rendered = cartridge.scc;
            cartridge.scc = before;
            scc_skip(count);
            EXPECT_EQ(cartridge.scc, rendered)
                << "deformation " << int{deformation} << ", " << count << " samples";
        }
    }
}

// The deformation register narrows the periods the chip sees, and can make a period write
// restart its channel.
TEST_F(Scc, DeformationNarrowsThePeriods) {
    // Channel 0 plays the square wave at full volume, so the crossing count gives the period the
    // chip actually plays.
    write_byte(0x9000, 0x3F);
    square_wave(0);
    write_byte(0x988A, 15);
    write_byte(0x988F, 0x01);
    struct Case {
        const char* name;
        uint8_t deformation;
        uint16_t period;
        uint16_t heard;  // the period the chip plays
    };
    // clang-format off
    const Case cases[] = {
        {"12 bits", 0x00, 0x3FE, 0x3FE},
        {"bit 1: the low 8 bits", 0x02, 0x3FE, 0x0FE},
        {"bit 0: the high 4 bits", 0x01, 0xF40, 0x00F},
        {"bits 0 and 1: 8 bits", 0x03, 0x3FE, 0x0FE},
        {"the unused bits change nothing", 0x1C, 0x3FE, 0x3FE},
    };
    // clang-format on
    for (const Case& c : cases) {
        write_byte(0x98E0, c.deformation);
        set_period(0, c.period);
        // The deformation changes only what the chip plays. The period register keeps all 12 bits.
        EXPECT_EQ(cartridge.scc.period[0], c.period) << c.name << ": the register keeps 12 bits";
        const std::vector<int16_t> s = render(48000);
        int rising = 0;
        for (size_t i = 1; i < s.size(); ++i) rising += s[i - 1] < 0 && s[i] >= 0;
        const double expected = 3579545.0 / (32.0 * (c.heard + 1));
        EXPECT_NEAR(rising, expected, expected * 0.005 + 1) << c.name;
    }
}

TEST_F(Scc, DeformationBit5RestartsAChannelOnAPeriodWrite) {
    write_byte(0x9000, 0x3F);
    struct Case {
        const char* name;
        uint8_t deformation;
        uint16_t address;  // the period register written
        bool restarts;
    };
    // clang-format off
    const Case cases[] = {
        {"bit 5, low byte", 0x20, 0x9884, true},
        {"bit 5, high nibble", 0x20, 0x9885, true},
        {"bit 5 in the repeat at 0x90", 0x20, 0x9894, true},
        {"without bit 5", 0x00, 0x9884, false},
        {"a volume write", 0x20, 0x988C, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        write_byte(0x98E0, c.deformation);
        // Writing the period again resets the channel when bit 5 is already set. The render that
        // follows then moves it away from step 0.
        set_period(2, 100);
        render(7);  // channel 3 part way into a step, a few steps in
        const SccState before = cartridge.scc;
        // The check is meaningful only if channel 3 has left step 0 before the write.
        ASSERT_NE(before.position[2], 0) << c.name;
        // The low byte gets 100 and the high nibble gets 0, so the period stays 100. Only a
        // restart can change position or countdown.
        write_byte(c.address, c.address & 1 ? 0x00 : 100);
        EXPECT_EQ(cartridge.scc.position[2], c.restarts ? 0 : before.position[2]) << c.name;
        // A restart sets position 0 and reloads the countdown to period + 1 = 101.
        EXPECT_EQ(cartridge.scc.countdown[2], c.restarts ? 101u : before.countdown[2]) << c.name;
        EXPECT_EQ(cartridge.scc.position[1], before.position[1]) << c.name << ": other channels";
    }
}

TEST_F(Scc, SilentWithoutAnSccCartridge) {
    write_byte(0x9000, 0x3F);
    square_wave(0);
    write_byte(0x988A, 15);
    write_byte(0x988F, 0x01);
    std::vector<uint8_t> other(131072, 0);
    // The SCC is first programmed to play a tone. Then a Konami cartridge, which has no SCC,
    // replaces the cartridge.
    ASSERT_TRUE(load_cartridge_bytes(other.data(), other.size(), mapper_type::konami).ok);
    // One frame's worth of samples must be all zero once the cartridge has no SCC.
    const std::vector<int16_t> s = render(scc_samples_per_frame);
    for (int16_t v : s) ASSERT_EQ(v, 0);
}

}  // namespace
}  // namespace kelvo
