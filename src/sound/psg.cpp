// The PSG's registers, its I/O port A (the joystick ports) and the step generator.
#include <array>
#include <cmath>

#include "sound/psg_steps.h"
#include "sound/sound.h"

namespace kelvo {

PsgState psg{};
std::atomic<uint8_t> joystick_pins[2];

namespace {

// Bits each register keeps; the rest read back as 0.
constexpr uint8_t register_mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// R13's bits: continue, attack, alternate, hold. Without "continue" the envelope runs once and
// then stays at 0, which is the same as holding at the end of a cycle that alternates only when
// it rose.
void restart_envelope(PsgState& p) {
    const uint8_t shape = p.regs[13];
    p.env_step = 15;
    p.env_count = 0;
    p.env_attack = (shape & 0x04) ? 15 : 0;
    if (shape & 0x08) {
        p.env_hold = shape & 0x01;
        p.env_alternate = (shape & 0x02) ? 1 : 0;
    } else {
        p.env_hold = 1;
        p.env_alternate = p.env_attack ? 1 : 0;
    }
    p.env_holding = 0;
    p.env_volume = static_cast<uint8_t>(p.env_step ^ p.env_attack);
}

void step_envelope(PsgState& p) {
    if (p.env_holding) return;
    if (--p.env_step < 0) {
        if (p.env_alternate) p.env_attack ^= 15;
        if (p.env_hold) {
            p.env_holding = 1;
            p.env_step = 0;
        } else {
            p.env_step = 15;
        }
    }
    p.env_volume = static_cast<uint8_t>(p.env_step ^ p.env_attack);
}

// The DAC: 16 levels about 3 dB apart, level 0 silent; one channel at full is 1/3 of the PSG.
const std::array<float, 16> level_amplitude = [] {
    std::array<float, 16> a{};
    for (int n = 1; n < 16; ++n) a[n] = static_cast<float>(std::pow(2.0, (n - 15) / 2.0) / 3.0);
    return a;
}();

constexpr float click_amplitude = 0.15f;

}  // namespace

void psg_select(uint8_t value) { psg.selected = value & 0x0F; }

void psg_write_register(unsigned reg, uint8_t value) {
    reg &= 0x0F;
    psg.regs[reg] = value & register_mask[reg];
    if (reg == 13) restart_envelope(psg);
}

uint8_t psg_register(unsigned reg) {
    reg &= 0x0F;
    if (reg != 14) return psg.regs[reg];
    // Bit 6 is the keyboard layout strap, bit 7 the cassette input (1 with no cassette).
    const unsigned port = (psg.regs[15] >> 6) & 1;
    const uint8_t pressed = joystick_pins[port].load(std::memory_order_relaxed);
    uint8_t pins = static_cast<uint8_t>(~pressed & 0x3F);
    // The trigger pins are open-collector lines shared with R15's outputs (bits 0-1 for port 1,
    // 2-3 for port 2): an output driven low reads as pressed.
    pins &= static_cast<uint8_t>(0x0F | (((psg.regs[15] >> (port * 2)) & 0x03) << 4));
    return static_cast<uint8_t>(0xC0 | pins);
}

uint8_t psg_read() { return psg_register(psg.selected); }

void set_key_click(bool on) {
    const uint8_t level = on ? 1 : 0;
    if (level == psg.key_click) return;
    catch_up_sound();
    psg.key_click = level;
}

void render_psg_steps(PsgState& p, float* out, int count) {
    uint16_t period[3];
    for (int c = 0; c < 3; ++c) {
        const unsigned t = p.regs[c * 2] | (p.regs[c * 2 + 1] << 8);
        period[c] = static_cast<uint16_t>(t ? t : 1);
    }
    // Noise and envelope advance every 16 x period clocks, two steps of clock / 8.
    const uint32_t noise_period = 2u * (p.regs[6] ? p.regs[6] : 1);
    const unsigned e = p.regs[11] | (p.regs[12] << 8);
    const uint32_t env_period = 2u * (e ? e : 1);
    const uint8_t mixer = p.regs[7];
    uint8_t tone_off[3], noise_off[3], amp[3];
    for (int c = 0; c < 3; ++c) {
        tone_off[c] = (mixer >> c) & 1;
        noise_off[c] = (mixer >> (c + 3)) & 1;
        amp[c] = p.regs[8 + c];
    }
    const float click = p.key_click ? click_amplitude : 0.0f;

    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (++p.tone_count[c] >= period[c]) {
                p.tone_count[c] = 0;
                p.tone_out[c] ^= 1;
            }
        }
        if (++p.noise_count >= noise_period) {
            p.noise_count = 0;
            // 17-bit LFSR, taps at bits 0 and 3.
            const uint32_t bit = (p.lfsr ^ (p.lfsr >> 3)) & 1;
            p.lfsr = (p.lfsr >> 1) | (bit << 16);
            p.noise_out = p.lfsr & 1;
        }
        if (++p.env_count >= env_period) {
            p.env_count = 0;
            step_envelope(p);
        }
        float sum = click;
        for (int c = 0; c < 3; ++c) {
            const unsigned on = (p.tone_out[c] | tone_off[c]) & (p.noise_out | noise_off[c]);
            const unsigned level = (amp[c] & 0x10) ? p.env_volume : (amp[c] & 0x0F);
            sum += on ? level_amplitude[level] : 0.0f;
        }
        out[i] = sum;
    }
}

}  // namespace kelvo
