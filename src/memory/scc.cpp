// The SCC sound chip of Konami's cartridges: its register window and its five wavetable
// channels, rendered at 48 kHz.
//
// Each channel steps through its 32-sample waveform, one step every (period + 1) clocks of
// 3,579,545 Hz. A 48 kHz sample spans about 74.6 of those clocks; it takes the average of the
// waveform over them, so periods too short to hear average out instead of folding back into
// audible tones. No clock is walked one by one: a channel with steps shorter than a sample has
// each sample's sum in closed form from running sums of its waveform, and one with longer steps
// costs work per step.
#include <algorithm>
#include <cstring>

#include "memory/memory.h"
#include "memory/scc.h"

namespace kelvo {

void (*scc_before_write)() = nullptr;

namespace {

constexpr uint32_t scc_clock = 3579545;
// The chip's clocks within one 48 kHz sample are 74 or 75.
constexpr uint32_t most_clocks = scc_clock / scc_sample_rate + 1;

// Offsets within each 0x100-byte repeat of the window.
constexpr unsigned waveform_end = 0x80;
constexpr unsigned control_start = 0x80;  // periods, volumes, enable; repeated at 0x90
constexpr unsigned control_end = 0xA0;
constexpr unsigned deformation_start = 0xE0;  // to 0xFF

// Running sums of a waveform played twice over: sum[j] is the sum of its first j steps.
struct wave_sums {
    int32_t sum[65];
    int32_t whole;

    // The sum of `count` steps from step `from` (0-31), wrapping at the end of the waveform.
    int32_t over(unsigned from, uint32_t count) const {
        return static_cast<int32_t>(count / 32) * whole + sum[from + count % 32] - sum[from];
    }
};

wave_sums sums_of(const int8_t* wave) {
    wave_sums s{};
    for (unsigned j = 0; j < 64; ++j) s.sum[j + 1] = s.sum[j] + wave[j & 31];
    s.whole = s.sum[32];
    return s;
}

// Adds `gain` times the sum of a channel's waveform over each sample's clocks into `mix`,
// moving the channel on.
void run_channel(const int8_t* wave, const wave_sums& sums, uint32_t step, int32_t gain,
                 const uint8_t* clocks, int32_t* mix, int count, uint32_t& countdown,
                 uint8_t& position) {
    uint32_t left_on_step = countdown;
    unsigned at = position;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = clocks[i];
        if (c <= left_on_step) {
            left_on_step -= c;
            mix[i] += gain * wave[at] * static_cast<int32_t>(c);
            continue;
        }
        int32_t sum = wave[at] * static_cast<int32_t>(left_on_step);
        const uint32_t left = c - left_on_step;
        // The steps entered within the sample; the last of them is played for `last` clocks.
        uint32_t entered = 1, last = left;
        if (left > step) {
            entered = (left + step - 1) / step;
            last = left - (entered - 1) * step;
            sum += static_cast<int32_t>(step) * sums.over((at + 1) & 31, entered - 1);
        }
        at = (at + entered) & 31;
        sum += wave[at] * static_cast<int32_t>(last);
        left_on_step = step - last;
        mix[i] += gain * sum;
    }
    countdown = left_on_step;
    position = static_cast<uint8_t>(at);
}

// A channel whose steps last at least a sample's clocks enters at most one new step within a
// sample. Its sum over sample i is then its level at the sample's end times the sample's
// clocks, corrected by the change of level times the clocks played before it. So such channels
// cost work per step, not per sample: each step adds its change of level at its sample, and
// one pass over the samples adds the levels up.
struct long_step_channel {
    int channel;
    const int8_t* wave;
    uint32_t step;
    int32_t gain;
    uint32_t left_on_step;
    unsigned at;
};

// `starts[i]` is the clock at which sample i begins, for i = 0 to count.
void run_long_steps(long_step_channel* channels, int count_channels, const uint32_t* starts,
                    const uint8_t* clocks, int32_t* mix, int count) {
    // Samples per clock, times 2^32: a first guess of the sample a clock falls in.
    constexpr uint64_t samples_per_clock = (uint64_t{scc_sample_rate} << 32) / scc_clock;
    int32_t change[scc_samples_per_frame];
    int32_t before_change[scc_samples_per_frame];
    std::fill(change, change + count, 0);
    std::fill(before_change, before_change + count, 0);
    int32_t level = 0;
    const uint32_t end = starts[count];
    for (int k = 0; k < count_channels; ++k) {
        long_step_channel& ch = channels[k];
        level += ch.gain * ch.wave[ch.at];
        uint32_t next = ch.left_on_step;  // the clock at which the next step begins
        unsigned at = ch.at;
        while (next < end) {
            int i = std::min(static_cast<int>((next * samples_per_clock) >> 32), count - 1);
            while (i > 0 && starts[i] > next) --i;
            while (starts[i + 1] <= next) ++i;
            const int32_t from = ch.wave[at];
            at = (at + 1) & 31;
            const int32_t jump = ch.gain * (ch.wave[at] - from);
            change[i] += jump;
            before_change[i] -= jump * static_cast<int32_t>(next - starts[i]);
            next += ch.step;
        }
        ch.left_on_step = next - end;
        ch.at = at;
    }
    for (int i = 0; i < count; ++i) {
        level += change[i];
        mix[i] += level * clocks[i] + before_change[i];
    }
}

// Moves a channel on by `clocks` without the sum.
void skip_channel(uint32_t step, uint64_t clocks, uint32_t& countdown, uint8_t& position) {
    if (clocks <= countdown) {
        countdown -= static_cast<uint32_t>(clocks);
        return;
    }
    const uint64_t left = clocks - countdown;
    const uint64_t entered = (left + step - 1) / step;
    position = static_cast<uint8_t>((position + entered) & 31);
    countdown = static_cast<uint32_t>(entered * step - left);
}

// Clocks between two steps of channel `ch`: the period as the deformation register lets the
// chip see it, plus one.
uint32_t step_of(const SccState& scc, int ch) {
    uint32_t period = scc.period[ch];
    if (scc.deformation & scc_eight_bit_periods) period &= 0xFF;
    else if (scc.deformation & scc_four_bit_periods) period >>= 8;
    return period + 1;
}

// The chip's clocks in the next `count` samples, with the fraction carried on.
uint64_t clocks_for(SccState& scc, int count) {
    const uint64_t total = scc.clock_phase + uint64_t{scc_clock} * static_cast<uint64_t>(count);
    scc.clock_phase = static_cast<uint32_t>(total % scc_sample_rate);
    return total / scc_sample_rate;
}

// The chip's clocks in each of the next `count` samples (74 or 75).
void clocks_each(SccState& scc, uint8_t* clocks, int count) {
    constexpr uint32_t whole = scc_clock / scc_sample_rate;
    constexpr uint32_t fraction = scc_clock % scc_sample_rate;
    static_assert(whole == 74 && most_clocks == 75);
    uint32_t phase = scc.clock_phase;
    for (int i = 0; i < count; ++i) {
        phase += fraction;
        const bool carry = phase >= scc_sample_rate;
        if (carry) phase -= scc_sample_rate;
        clocks[i] = static_cast<uint8_t>(whole + carry);
    }
    scc.clock_phase = phase;
}

}  // namespace

void scc_write(SccState& scc, uint16_t offset, uint8_t value) {
    const unsigned r = offset & 0xFF;
    if (r >= control_end && r < deformation_start) return;
    if (scc_before_write) scc_before_write();
    if (r >= deformation_start) {
        scc.deformation = value;
        return;
    }
    if (r < waveform_end) {
        scc.waveform[r >> 5][r & 31] = static_cast<int8_t>(value);
        return;
    }
    const unsigned c = (r - control_start) & 0x0F;
    if (c < 10) {
        const int ch = static_cast<int>(c >> 1);
        uint16_t& period = scc.period[ch];
        period = (c & 1) ? static_cast<uint16_t>((period & 0x0FF) | ((value & 0x0F) << 8))
                         : static_cast<uint16_t>((period & 0xF00) | value);
        if (scc.deformation & scc_restart_on_period) {
            scc.position[ch] = 0;
            scc.countdown[ch] = step_of(scc, ch);
        }
    } else if (c < 15) {
        scc.volume[c - 10] = value & 0x0F;
    } else {
        scc.enable = value & 0x1F;
    }
}

uint8_t scc_read(const SccState& scc, uint16_t offset) {
    const unsigned r = offset & 0xFF;
    // The periods, volumes, enable bits and the deformation register are write-only.
    if (r >= waveform_end) return 0xFF;
    return static_cast<uint8_t>(scc.waveform[r >> 5][r & 31]);
}

void scc_render(int16_t* out, int count) {
    if (count <= 0) return;
    if (cartridge.type != mapper_type::konami_scc) {
        std::fill(out, out + count, int16_t{0});
        return;
    }
    SccState& scc = cartridge.scc;
    // Made when a channel with short steps first needs them.
    wave_sums sums[4];
    bool summed[4] = {};
    constexpr int chunk = scc_samples_per_frame;
    uint8_t clocks[chunk];
    int32_t mix[chunk];
    for (int done = 0; done < count; done += chunk) {
        const int n = std::min(chunk, count - done);
        clocks_each(scc, clocks, n);
        uint32_t starts[chunk + 1];
        starts[0] = 0;
        for (int i = 0; i < n; ++i) starts[i + 1] = starts[i] + clocks[i];
        std::fill(mix, mix + n, 0);
        long_step_channel long_steps[5];
        int count_long = 0;
        for (int ch = 0; ch < 5; ++ch) {
            const int w = ch < 4 ? ch : 3;
            const uint32_t step = step_of(scc, ch);
            const int32_t gain = (scc.enable & (1 << ch)) ? scc.volume[ch] : 0;
            if (gain == 0) {
                skip_channel(step, starts[n], scc.countdown[ch], scc.position[ch]);
            } else if (step >= most_clocks) {
                long_steps[count_long++] = {ch,   scc.waveform[w],   step,
                                            gain, scc.countdown[ch], scc.position[ch]};
            } else {
                if (!summed[w]) {
                    sums[w] = sums_of(scc.waveform[w]);
                    summed[w] = true;
                }
                run_channel(scc.waveform[w], sums[w], step, gain, clocks, mix, n, scc.countdown[ch],
                            scc.position[ch]);
            }
        }
        run_long_steps(long_steps, count_long, starts, clocks, mix, n);
        for (int k = 0; k < count_long; ++k) {
            const long_step_channel& ch = long_steps[k];
            scc.countdown[ch.channel] = ch.left_on_step;
            scc.position[ch.channel] = static_cast<uint8_t>(ch.at);
        }
        // The clocks are 74 or 75: constant divisors, truncating as the division by a variable.
        for (int i = 0; i < n; ++i)
            out[done + i] = static_cast<int16_t>(clocks[i] == 74 ? mix[i] / 74 : mix[i] / 75);
    }
}

void scc_skip(int count) {
    if (count <= 0 || cartridge.type != mapper_type::konami_scc) return;
    SccState& scc = cartridge.scc;
    const uint64_t clocks = clocks_for(scc, count);
    for (int ch = 0; ch < 5; ++ch)
        skip_channel(step_of(scc, ch), clocks, scc.countdown[ch], scc.position[ch]);
}

}  // namespace kelvo
