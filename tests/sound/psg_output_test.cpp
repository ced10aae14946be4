// What the PSG sounds like, measured on the samples it produces: tone and noise rates, envelope
// shapes, the DAC, the mixer's headroom, the key click, where a write lands within the tick, and
// the band limit at 48 kHz.
#include <algorithm>
#include <cstdio>

#include "keyboard/keyboard.h"
#include "sound/psg_steps.h"
#include "sound_fixture.h"

namespace {

using kelvo_test::frame_tstates;
using kelvo_test::SoundTest;

// Channel A only, tone on, full level.
void tone_on_a(int period) {
    SoundTest::write(0, period & 0xFF);
    SoundTest::write(1, period >> 8);
    SoundTest::write(7, 0xBE);
    SoundTest::write(8, 15);
}

TEST_F(SoundTest, EveryTickMakesExactly768Samples) {
    tone_on_a(254);
    const std::vector<int16_t> s = ticks(125);  // two seconds
    EXPECT_EQ(s.size(), 125u * 768);
}

// A real machine's frame is not a whole number of samples: each tick makes its share, the
// fraction carried, so that the sound keeps pace with the frames and the pitch stays true.
TEST_F(SoundTest, EachTimingSoundsItsFrameLengthWithoutDrift) {
    const struct {
        kelvo::Timing timing;
        int64_t frame;  // T-states at 3,579,545 Hz
    } cases[] = {
        {kelvo::Timing::spec, 0}, {kelvo::Timing::ntsc, 59736}, {kelvo::Timing::pal, 71364}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kelvo::timing_name(c.timing));
        kelvo::reset_machine_state();
        kelvo::select_timing(c.timing);
        tone_on_a(254);
        constexpr int frames = 300;
        std::vector<int16_t> s;
        int fewest = 1 << 30, most = 0;
        for (int i = 0; i < frames; ++i) {
            kelvo::begin_sound_frame(kelvo::frame_tstates());
            kelvo::end_sound_frame();
            const std::vector<int16_t> tick = host.take_sound();
            fewest = std::min(fewest, static_cast<int>(tick.size()));
            most = std::max(most, static_cast<int>(tick.size()));
            s.insert(s.end(), tick.begin(), tick.end());
        }
        const int64_t expected =
            c.frame == 0 ? int64_t{frames} * 768 : frames * c.frame * 48000 / 3579545;
        EXPECT_EQ(static_cast<int64_t>(s.size()), expected);
        EXPECT_LE(most - fewest, 1);
        EXPECT_NEAR(kelvo_test::measured_frequency(s, 4800), 440.4, 0.5);
    }
}

TEST_F(SoundTest, ToneFrequencyIsClockOver16TimesThePeriod) {
    const struct {
        int period;
        double hz;
    } cases[] = {{254, 440.4}, {100, 1118.6}, {28, 3995.0}, {9, 12429.0}, {4095, 27.32}};
    for (const auto& c : cases) {
        kelvo::reset_machine_state();
        tone_on_a(c.period);
        const std::vector<int16_t> s = ticks(100);
        const double f = kelvo_test::measured_frequency(s, 4800);
        EXPECT_NEAR(f, c.hz, c.hz * 0.001) << "period " << c.period;
        EXPECT_GT(kelvo_test::rms(s, 4800), 2000) << "period " << c.period;
    }
}

TEST_F(SoundTest, TonesAboveTheOutputBandAreFilteredOut) {
    // Periods 0 and 1 both toggle every step: 111.9 kHz, far above what 48 kHz can carry.
    for (int period : {0, 1}) {
        kelvo::reset_machine_state();
        tone_on_a(period);
        const std::vector<int16_t> s = ticks(20);
        // What remains is the channel's mean level, which the output capacitor lets decay.
        std::vector<int16_t> tail(s.begin() + 2400, s.end());
        int16_t lo = 32767, hi = -32768;
        for (size_t i = 1; i < tail.size(); ++i) {
            lo = std::min<int16_t>(lo, static_cast<int16_t>(tail[i] - tail[i - 1]));
            hi = std::max<int16_t>(hi, static_cast<int16_t>(tail[i] - tail[i - 1]));
        }
        EXPECT_LT(std::max(-lo, int(hi)), 4) << "period " << period << ": sample-to-sample change";
    }
}

TEST_F(SoundTest, AliasesOfHighTonesStayBelowMinus50dB) {
    // Periods 7 and 8 are the tones nearest 15 kHz: 15,980 Hz and 13,982 Hz.
    for (int period : {7, 8}) {
        kelvo::reset_machine_state();
        tone_on_a(period);
        const std::vector<int16_t> s = ticks(30);
        const size_t n = 8192;
        const std::vector<double> m = kelvo_test::spectrum(s, s.size() - n, n);
        const double bin_hz = double(kelvo::sound_rate) / n;
        const double f0 = kelvo::psg_clock_hz / (16.0 * period);
        double tone = 0, alias = 0, alias_hz = 0;
        for (size_t k = 1; k < m.size(); ++k) {
            const double f = k * bin_hz;
            if (std::abs(f - f0) < 60) {
                tone = std::max(tone, m[k]);
            } else if (f > 30 && m[k] > alias) {
                alias = m[k];
                alias_hz = f;
            }
        }
        const double db = 20 * std::log10(alias / tone);
        std::printf("period %d (%.0f Hz): strongest other component %.1f dB at %.0f Hz\n", period,
                    f0, db, alias_hz);
        EXPECT_LT(db, -50) << "period " << period << ", alias at " << alias_hz << " Hz";
    }
}

TEST_F(SoundTest, NoiseShiftsAtClockOver16TimesItsPeriod) {
    // Channel A: noise only, full level. The output changes on about half of the shifts.
    write(7, 0xB7);
    write(8, 15);
    const struct {
        int period;
        double shifts_per_second;
    } cases[] = {{1, 111860.8}, {5, 22372.2}, {31, 3608.9}};
    for (const auto& c : cases) {
        write(6, c.period);
        std::vector<float> steps(223722);  // one second
        kelvo::render_psg_steps(kelvo::psg, steps.data(), static_cast<int>(steps.size()));
        int changes = 0;
        for (size_t i = 1; i < steps.size(); ++i) changes += steps[i] != steps[i - 1];
        EXPECT_NEAR(changes, c.shifts_per_second / 2, c.shifts_per_second * 0.02)
            << "period " << c.period;
    }
}

TEST_F(SoundTest, NoiseRepeatsAfter2To17Minus1Shifts) {
    write(6, 1);
    write(7, 0xB7);
    write(8, 15);
    const int period = 131071;
    std::vector<float> steps(2 * (2 * period + 1000));
    kelvo::render_psg_steps(kelvo::psg, steps.data(), static_cast<int>(steps.size()));
    // One shift every two steps: the sequence repeats after 2 x (2^17 - 1) steps, not before.
    const size_t repeat = 2 * period;
    EXPECT_TRUE(std::equal(steps.begin(), steps.begin() + 2000, steps.begin() + repeat));
    EXPECT_FALSE(std::equal(steps.begin(), steps.begin() + 2000, steps.begin() + repeat / 2));
}

TEST_F(SoundTest, CountersRunOnWhileTheirChannelIsSilent) {
    // A tone, the noise or the envelope left running in a silent channel keeps its phase: once
    // the channel is heard, it sounds as if it had been heard all along.
    const struct {
        const char* name;
        int mixer, silent_level, level;
    } cases[] = {{"tone", 0xBE, 0, 15},
                 {"noise", 0xB7, 0, 15},
                 {"envelope", 0xBF, 0, 0x10},
                 {"tone with the envelope", 0xBE, 0, 0x10}};
    for (const auto& c : cases) {
        std::vector<float> heard(20000), late(20000);
        for (int pass = 0; pass < 2; ++pass) {
            kelvo::reset_machine_state();
            for (auto [reg, value] :
                 {std::pair{0, 41}, {1, 0}, {6, 7}, {11, 3}, {12, 0}, {13, 0x0E}})
                kelvo::psg_write_register(reg, static_cast<uint8_t>(value));
            kelvo::psg_write_register(7, static_cast<uint8_t>(c.mixer));
            std::vector<float>& out = pass == 0 ? heard : late;
            kelvo::psg_write_register(8,
                                      static_cast<uint8_t>(pass == 0 ? c.level : c.silent_level));
            kelvo::render_psg_steps(kelvo::psg, out.data(), 7777);
            kelvo::psg_write_register(8, static_cast<uint8_t>(c.level));
            kelvo::render_psg_steps(kelvo::psg, out.data() + 7777, 20000 - 7777);
        }
        EXPECT_TRUE(std::equal(heard.begin() + 7777, heard.end(), late.begin() + 7777)) << c.name;
    }
}

// The DAC level (0-15) of each envelope step, read off channel A's output with tone and noise
// off, where the output is the level itself.
std::vector<int> envelope_levels(int shape, int cycles) {
    SoundTest::write(7, 0xBF);
    SoundTest::write(8, 0x10);
    SoundTest::write(11, 1);
    SoundTest::write(12, 0);
    SoundTest::write(13, shape);
    // Envelope period 1: one envelope step every two PSG steps.
    std::vector<float> steps(static_cast<size_t>(cycles) * 32);
    kelvo::render_psg_steps(kelvo::psg, steps.data(), static_cast<int>(steps.size()));
    std::vector<int> levels;
    for (size_t i = 0; i < steps.size(); i += 2) {
        int best = 0;
        for (int n = 1; n < 16; ++n) {
            const double amplitude = std::pow(2.0, (n - 15) / 2.0) / 3.0;
            if (std::abs(steps[i] - amplitude) < 1e-5) best = n;
        }
        levels.push_back(best);
    }
    return levels;
}

TEST_F(SoundTest, EnvelopeShapes) {
    // D: 15 down to 0, U: 0 up to 15, L: held at 0, H: held at 15; three cycles.
    const char* shapes[16] = {"DLL", "DLL", "DLL", "DLL", "ULL", "ULL", "ULL", "ULL",
                              "DDD", "DLL", "DUD", "DHH", "UUU", "UHH", "UDU", "ULL"};
    for (int shape = 0; shape < 16; ++shape) {
        std::vector<int> expected;
        for (const char* c = shapes[shape]; *c; ++c)
            for (int i = 0; i < 16; ++i)
                expected.push_back(*c == 'D' ? 15 - i : *c == 'U' ? i : *c == 'L' ? 0 : 15);
        // The first value is the one the write set; the steps follow.
        const std::vector<int> got = envelope_levels(shape, 3);
        EXPECT_EQ(got, expected) << "R13 = " << shape;
    }
}

TEST_F(SoundTest, FullVolumeOnAllChannelsWithTheClickDoesNotClip) {
    const struct {
        const char* name;
        int mixer;
    } cases[] = {{"tones", 0xB8}, {"tones and noise", 0x80}, {"levels only", 0xBF}};
    for (const auto& c : cases) {
        kelvo::reset_machine_state();
        for (int reg : {0, 2, 4}) write(reg, 200);
        write(7, c.mixer);
        for (int reg : {8, 9, 10}) write(reg, 15);
        std::vector<int16_t> s;
        for (int tick = 0; tick < 50; ++tick) {
            kelvo::port_out_table[0xAA](tick & 1 ? 0x80 : 0x00);
            std::vector<int16_t> part = ticks(1);
            s.insert(s.end(), part.begin(), part.end());
        }
        const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
        EXPECT_LT(std::max(-int(*lo), int(*hi)), 32000) << c.name;
        EXPECT_GT(std::max(-int(*lo), int(*hi)), 8000) << c.name;
    }
}

TEST_F(SoundTest, KeyClickIsPpiPortCBit7) {
    // Silence while the bit stays; a pulse for each change; the row select keeps working.
    const double quiet = kelvo_test::rms(ticks(10));
    EXPECT_LT(quiet, 1.0);
    place(frame_tstates / 2);
    kelvo::port_out_table[0xAA](0x83);
    EXPECT_EQ(kelvo::keyboard.key_row_select, 3);
    const std::vector<int16_t> s = ticks(2);
    const auto first_loud =
        std::find_if(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 1000; });
    EXPECT_NE(first_loud, s.end());
    // The edge decays through the output capacitor: the bit held makes no sound.
    kelvo::port_out_table[0xAA](0x80);
    ticks(40);
    EXPECT_LT(kelvo_test::rms(ticks(10)), 1.0);
}

TEST_F(SoundTest, WritesLandAtTheirPlaceInTheTick) {
    // Two level changes a half tick apart show up 384 samples apart.
    write(7, 0xBF);
    ticks(20);
    write(8, 15, frame_tstates / 4);
    write(8, 0, frame_tstates * 3 / 4);
    const std::vector<int16_t> s = ticks(2);
    std::vector<int> edges;
    for (size_t i = 1; i < s.size(); ++i)
        if (std::abs(s[i] - s[i - 1]) > 2000 && (edges.empty() || int(i) - edges.back() > 50))
            edges.push_back(int(i));
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_NEAR(edges[1] - edges[0], 384, 2);
}

}  // namespace
