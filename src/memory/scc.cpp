// The SCC sound chip of Konami's cartridges: its register window and its five wavetable
// channels, rendered at 48 kHz.
//
// Each channel steps through its 32-sample waveform, one step every (period + 1) clocks of
// 3,579,545 Hz. A 48 kHz sample spans about 74.6 of those clocks; it takes the average of the
// waveform over them, so periods too short to hear average out instead of folding back into
// audible tones.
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

}  // namespace

void scc_write(SccState& scc, uint16_t offset, uint8_t value) {
    const unsigned r = offset & 0xFF;
    if (r >= control_end) return;
    if (scc_before_write) scc_before_write();
    if (r < waveform_end) {
        scc.waveform[r >> 5][r & 31] = static_cast<int8_t>(value);
        return;
    }
    const unsigned c = (r - control_start) & 0x0F;
    if (c < 10) {
        uint16_t& period = scc.period[c >> 1];
        period = (c & 1) ? static_cast<uint16_t>((period & 0x0FF) | ((value & 0x0F) << 8))
                         : static_cast<uint16_t>((period & 0xF00) | value);
    } else if (c < 15) {
        scc.volume[c - 10] = value & 0x0F;
    } else {
        scc.enable = value & 0x1F;
    }
}

uint8_t scc_read(const SccState& scc, uint16_t offset) {
    const unsigned r = offset & 0xFF;
    // The periods, volumes and enable bits are write-only.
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
    for (int i = 0; i < count; ++i) {
        scc.clock_phase += scc_clock;
        const uint32_t clocks = scc.clock_phase / scc_sample_rate;
        scc.clock_phase %= scc_sample_rate;
        int32_t mix = 0;
        for (int ch = 0; ch < 5; ++ch) {
            const int8_t* wave = scc.waveform[ch < 4 ? ch : 3];
            const uint32_t step = uint32_t{scc.period[ch]} + 1;
            uint32_t left = clocks;
            uint32_t countdown = scc.countdown[ch];
            uint8_t position = scc.position[ch];
            int32_t sum = 0;
            while (left > 0) {
                if (countdown == 0) {
                    countdown = step;
                    position = (position + 1) & 31;
                }
                const uint32_t run = std::min(countdown, left);
                sum += wave[position] * static_cast<int32_t>(run);
                countdown -= run;
                left -= run;
            }
            scc.countdown[ch] = countdown;
            scc.position[ch] = position;
            if (scc.enable & (1 << ch)) mix += sum * scc.volume[ch];
        }
        out[i] = static_cast<int16_t>(mix / static_cast<int32_t>(clocks));
    }
}

}  // namespace kelvo
