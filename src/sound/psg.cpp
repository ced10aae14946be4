// The PSG's registers, its I/O port A (the joystick ports) and the step generator.
#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "sound/psg_steps.h"
#include "sound/sound.h"

namespace kelvo {

PsgState psg{};
std::atomic<uint8_t> host_joystick_pins[2];
std::atomic<uint8_t> joystick_pins[2];

void latch_joystick_pins() {
    for (int port = 0; port < 2; ++port) joystick_pins[port].store(host_joystick_pins[port].load());
    latch_mouse_input();
}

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

// 17-bit LFSR, taps at bits 0 and 3.
void shift_noise(PsgState& p) {
    const uint32_t bit = (p.lfsr ^ (p.lfsr >> 3)) & 1;
    p.lfsr = (p.lfsr >> 1) | (bit << 16);
    p.noise_out = p.lfsr & 1;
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

uint8_t psg_register_mask(unsigned reg) { return register_mask[reg & 0x0F]; }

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
    if (mouse.port == port + 1) pins = static_cast<uint8_t>((pins & 0x30) | mouse_nibble());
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
    if (count <= 0) return;
    uint32_t period[3];
    for (int c = 0; c < 3; ++c) {
        const unsigned t = p.regs[c * 2] | (p.regs[c * 2 + 1] << 8);
        period[c] = t ? t : 1;
    }
    // Noise and envelope advance every 16 x period clocks, two steps of clock / 8.
    const uint32_t noise_period = 2u * (p.regs[6] ? p.regs[6] : 1);
    const unsigned e = p.regs[11] | (p.regs[12] << 8);
    const uint32_t env_period = 2u * (e ? e : 1);
    const uint8_t mixer = p.regs[7];
    const float click = p.key_click ? click_amplitude : 0.0f;
    // clang-format off
    auto level = [&] {
        float sum = click;
        for (int c = 0; c < 3; ++c) {
            const unsigned on = (p.tone_out[c] | ((mixer >> c) & 1)) & (p.noise_out | ((mixer >> (c + 3)) & 1));
            const uint8_t amp = p.regs[8 + c];
            sum += on ? level_amplitude[(amp & 0x10) ? p.env_volume : (amp & 0x0F)] : 0.0f;
        }
        return sum;
    };
    // clang-format on
    // Steps until a counter reaches its period: a counter at or past it (the period was just
    // lowered) gets there on the next step.
    auto due = [](uint32_t counted, uint32_t length) {
        return counted < length ? length - counted : 1;
    };

    // Which counters can change the output: a tone that is on in a channel that can be heard,
    // the noise where such a channel takes it, the envelope where a channel follows it. The
    // others are brought forward once at the end, without events.
    bool tone_heard[3], noise_heard = false, env_heard = false;
    for (int c = 0; c < 3; ++c) {
        const uint8_t amp = p.regs[8 + c];
        const bool heard = (amp & 0x1F) != 0;
        tone_heard[c] = heard && !((mixer >> c) & 1);
        noise_heard |= heard && !((mixer >> (c + 3)) & 1);
        env_heard |= (amp & 0x10) != 0;
    }
    constexpr uint32_t never = 0xFFFFFFFF;

    // The output holds between the steps on which a heard tone toggles, the noise shifts or the
    // envelope moves: fill each run at once.
    float current = level();
    int i = 0;
    while (i < count) {
        uint32_t run = static_cast<uint32_t>(count - i);
        uint32_t tone_due[3];
        for (int c = 0; c < 3; ++c) {
            tone_due[c] = tone_heard[c] ? due(p.tone_count[c], period[c]) : never;
            run = std::min(run, tone_due[c]);
        }
        const uint32_t noise_due = noise_heard ? due(p.noise_count, noise_period) : never;
        const uint32_t env_due = env_heard ? due(p.env_count, env_period) : never;
        run = std::min({run, noise_due, env_due});
        std::fill(out + i, out + i + run - 1, current);
        for (int c = 0; c < 3; ++c) {
            if (!tone_heard[c]) continue;
            if (tone_due[c] == run) {
                p.tone_count[c] = 0;
                p.tone_out[c] ^= 1;
            } else {
                p.tone_count[c] = static_cast<uint16_t>(p.tone_count[c] + run);
            }
        }
        if (noise_due == run) {
            p.noise_count = 0;
            shift_noise(p);
        } else if (noise_heard) {
            p.noise_count = static_cast<uint16_t>(p.noise_count + run);
        }
        if (env_due == run) {
            p.env_count = 0;
            step_envelope(p);
        } else if (env_heard) {
            p.env_count += run;
        }
        current = level();
        out[i + run - 1] = current;
        i += static_cast<int>(run);
    }

    // The counters no one hears move on by the whole call at once. `events` counts the times a
    // counter reaches its period within the call and leaves it where it ends.
    const uint32_t steps = static_cast<uint32_t>(count);
    auto events = [steps](auto& counted, uint32_t length) {
        const uint32_t n =
            counted >= length ? 1 + (steps - 1) / length : (counted + steps) / length;
        counted = static_cast<std::remove_reference_t<decltype(counted)>>(
            counted >= length ? (steps - 1) % length : (counted + steps) % length);
        return n;
    };
    for (int c = 0; c < 3; ++c)
        if (!tone_heard[c]) p.tone_out[c] ^= events(p.tone_count[c], period[c]) & 1;
    if (!noise_heard) {
        uint32_t shifts = events(p.noise_count, noise_period);
        // Fourteen shifts at once: the fed-back bits are then still the register's own bits.
        for (; shifts >= 14; shifts -= 14)
            p.lfsr = (p.lfsr >> 14) | (((p.lfsr ^ (p.lfsr >> 3)) & 0x3FFF) << 3);
        for (; shifts > 0; --shifts) shift_noise(p);
        p.noise_out = p.lfsr & 1;
    }
    if (!env_heard) {
        uint32_t moves = events(p.env_count, env_period);
        // A repeating envelope is back where it was after two cycles; one that holds stops
        // within the first.
        if (!p.env_hold) moves %= 32;
        for (; moves > 0 && !p.env_holding; --moves) step_envelope(p);
    }
}

}  // namespace kelvo
