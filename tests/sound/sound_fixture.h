// The sound devices on a reset machine, driven tick by tick without the processor, and the
// measurements the tests make on the produced samples.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "z80/z80.h"

namespace kelvo_test {

constexpr int frame_tstates = 59520;

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        kelvo::set_host(&host);
        kelvo::reset_machine_state();
        host.record_sound = true;
    }

public:
    // Writes a PSG register through the ports as if at T-state `tstate` of the next tick.
    static void write(int reg, int value, int tstate = 0) {
        place(tstate);
        kelvo::port_out_table[0xA0](static_cast<uint8_t>(reg));
        kelvo::port_out_table[0xA1](static_cast<uint8_t>(value));
    }
    static int read(int reg) {
        kelvo::port_out_table[0xA0](static_cast<uint8_t>(reg));
        return kelvo::port_in_table[0xA2]();
    }
    // Makes the next port access happen at T-state `tstate` of the tick.
    static void place(int tstate) {
        kelvo::sound_slice_end = tstate;
        kelvo::cpu_state.io_budget = 0;
    }

protected:
    // Ends `n` ticks and returns their samples; writes placed before belong to the first tick.
    std::vector<int16_t> ticks(int n) {
        for (int i = 0; i < n; ++i) {
            kelvo::begin_sound_frame(frame_tstates);
            kelvo::end_sound_frame();
        }
        std::vector<int16_t> samples = host.take_sound();
        EXPECT_EQ(samples.size(), static_cast<size_t>(n) * kelvo::samples_per_frame);
        return samples;
    }

    kelvo::HeadlessHost host{32};
};

// The frequency of a periodic signal from its rising zero crossings, interpolated between samples.
inline double measured_frequency(const std::vector<int16_t>& s, size_t from = 0) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t =
                static_cast<double>(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / ((last - first) / kelvo::sound_rate);
}

inline double rms(const std::vector<int16_t>& s, size_t from = 0) {
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from));
}

// Magnitude spectrum (bins 0 .. n/2) of `n` samples from `from`, Blackman-Harris windowed so
// that leakage stays near -92 dB.
inline std::vector<double> spectrum(const std::vector<int16_t>& s, size_t from, size_t n) {
    const double pi = std::acos(-1.0);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * pi * double(i) / double(n - 1);
        const double window =
            0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w);
        x[i] = s[from + i] * window;
    }
    std::vector<double> magnitude(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        const double step = 2 * pi * double(k) / double(n);
        // Rotating phasor: one complex multiply per sample, renormalised to limit drift.
        double c = 1, sn = 0;
        const double cs = std::cos(step), ss = std::sin(step);
        for (size_t i = 0; i < n; ++i) {
            re += x[i] * c;
            im -= x[i] * sn;
            const double nc = c * cs - sn * ss;
            sn = sn * cs + c * ss;
            c = nc;
            if ((i & 1023) == 1023) {
                const double r = std::hypot(c, sn);
                c /= r;
                sn /= r;
            }
        }
        magnitude[k] = std::hypot(re, im);
    }
    return magnitude;
}

}  // namespace kelvo_test
