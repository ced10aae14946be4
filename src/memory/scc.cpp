// The SCC sound chip of Konami's cartridges: its register window and its five wavetable
// channels, rendered at 48 kHz.
//
// Each channel steps through its 32-sample waveform, one step every (period + 1) clocks of
// 3,579,545 Hz. A 48 kHz sample spans about 74.6 of those clocks; it takes the average of the
// waveform over them, so periods too short to hear average out instead of folding back into
// audible tones. A sample's sum is had in closed form from running sums of the waveform, so
// a short period costs no more than a long one.
#include <algorithm>
#include <cstring>

#include "memory/memory.h"
#include "memory/scc.h"

namespace kelvo {

void (*scc_before_write)() = nullptr;

namespace {

constexpr uint32_t scc_clock = 3579545;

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

// Moves a channel on by `clocks`, returning the sum of its waveform over them.
int32_t run_channel(const int8_t* wave, const wave_sums& sums, uint32_t step, uint32_t clocks,
                    uint32_t& countdown, uint8_t& position) {
    if (clocks <= countdown) {
        countdown -= clocks;
        return wave[position] * static_cast<int32_t>(clocks);
    }
    int32_t sum = wave[position] * static_cast<int32_t>(countdown);
    const uint32_t left = clocks - countdown;
    // The steps entered within the span; the last of them is played for `last` clocks.
    const uint32_t entered = (left + step - 1) / step;
    const uint32_t last = left - (entered - 1) * step;
    sum += static_cast<int32_t>(step) * sums.over((position + 1) & 31, entered - 1);
    position = static_cast<uint8_t>((position + entered) & 31);
    sum += wave[position] * static_cast<int32_t>(last);
    countdown = step - last;
    return sum;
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
    wave_sums sums[4];
    for (int w = 0; w < 4; ++w) sums[w] = sums_of(scc.waveform[w]);
    uint32_t step[5];
    int32_t gain[5];
    for (int ch = 0; ch < 5; ++ch) {
        step[ch] = step_of(scc, ch);
        gain[ch] = (scc.enable & (1 << ch)) ? scc.volume[ch] : 0;
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t clocks = static_cast<uint32_t>(clocks_for(scc, 1));
        int32_t mix = 0;
        for (int ch = 0; ch < 5; ++ch) {
            const int w = ch < 4 ? ch : 3;
            if (gain[ch] == 0) {
                skip_channel(step[ch], clocks, scc.countdown[ch], scc.position[ch]);
                continue;
            }
            mix += gain[ch] * run_channel(scc.waveform[w], sums[w], step[ch], clocks,
                                          scc.countdown[ch], scc.position[ch]);
        }
        out[i] = static_cast<int16_t>(mix / static_cast<int32_t>(clocks));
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
