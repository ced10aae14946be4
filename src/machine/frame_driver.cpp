// The 16 ms tick: one frame of 480 processor slices interleaved with 480 half-lines, the VDP's
// frame flag and interrupt line, the breakpoint stop, the pause protocol and the status bar's time shares.
#include <cstdio>
#include <cstring>
#include <thread>

#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo {

// The half-line after which the frame flag is set: the second half of picture line 191.
constexpr int frame_interrupt_half_line = 431;

bool frame_interrupt_line() { return (vdp.vdp_status & 0x80) && (vdp.vdp_register[1] & 0x20); }

void pause_emulation() {
    emulation_running.store(0);
    while (tick_busy.load() != 0) std::this_thread::yield();
}

void resume_emulation() { emulation_running.store(1); }

void apply_slow_setting() {
    scanline_intensity = 0;
    tv_border = 0;
    blank_odd_request = 1;
}

void reset_frame_state() {
    current_line = 0;
    line_pointer = nullptr;
    line_multiplier = 0;
    std::memset(row_colours, 0, sizeof(row_colours));
    scanline_intensity = 64;
    bright = 100;
    tv_border = 1;
    blank_odd_request = 0;
    blank_odd_pending = 0;
    skip_odd_lines = 0;
    timing = {};
}

std::string counter_rate_text(uint64_t period) {
    // The original works in 32 bits; for any period a 32-bit sum could hold, this is the same.
    return std::to_string(((period / 1000000) * 16666) / 16000);
}

std::string share_text(const char* label, uint64_t part, uint64_t period) {
    char text[64];
    // printf follows the C locale's LC_NUMERIC, which the front end sets from the host.
    std::snprintf(text, sizeof(text), "%s%.2f%%", label,
                  static_cast<double>(part) / static_cast<double>(period) * 100.0);
    return text;
}

namespace {

void refresh_status_bar() {
    const uint64_t p = timing.period_time;
    HostServices& h = host();
    h.post_status_text(0, counter_rate_text(p));
    h.post_status_text(1, share_text("Z80:", timing.z80_time, p));
    h.post_status_text(2, share_text("VDP:", timing.vdp_time, p));
    h.post_status_text(3, share_text("Blit:", timing.blit_time, p));
    h.post_status_text(4, share_text("Border:", timing.border_time, p));
}

}  // namespace

void run_frame(uint64_t& z80_sum, uint64_t& vdp_sum, uint64_t& border_sum) {
    HostServices& h = host();
    surface_lock surface{};
    if (!h.lock_surface(surface)) return;
    line_pointer = surface.pixels;
    const int pitch = surface.pitch;
    begin_watched_frame();

    if (blank_odd_pending) {
        skip_odd_lines = 1;
        blank_odd_pending = 0;
    }
    if (blank_odd_request) {
        blank_odd_pending = 1;
        blank_odd_request = 0;
    }

    begin_sound_frame(int64_t{half_lines_per_frame} * cpu_state.slice_length);
    for (int i = 0; i < half_lines_per_frame; ++i) {
        uint32_t t = read_cycle_counter();
        sound_slice_end = int64_t{i + 1} * cpu_state.slice_length;
        run_slice();
        z80_sum += static_cast<uint32_t>(read_cycle_counter() - t);
        if (cpu_state.breakpoint_hit) {
            emulation_running.store(0);
            cpu_state.breakpoint = no_breakpoint;
            h.request_debugger_repaint();
            break;
        }
        current_line = (i >= 48 ? i - 48 : i + 384) >> 1;
        // The processor sees the flag through `frame_interrupt_line` from the next slice on.
        if (i == frame_interrupt_half_line) vdp.vdp_status |= 0x80;
        const uint32_t m = (i & 1) ? (scanline_intensity * bright) / 100 : (bright * 128) / 100;
        line_multiplier = m * 0x01010101u;

        t = read_cycle_counter();
        if ((i & 1) == 0) {
            render_line();
            row_colours[i] = last_row_word();
        } else if (skip_odd_lines) {
            row_colours[i] = 0;
        } else {
            render_line_again();
            row_colours[i] = last_row_word();
        }
        vdp_sum += static_cast<uint32_t>(read_cycle_counter() - t);
        line_pointer += pitch;
    }

    end_sound_frame();
    const uint32_t t = read_cycle_counter();
    const int pitch_pixels = pitch / (pixel_depth == 16 ? 2 : 4);
    if (tv_border) {
        apply_tv_border(surface.pixels, pitch_pixels, row_colours);
    } else {
        clear_tv_border(surface.pixels, pitch_pixels, row_colours);
    }
    border_sum += static_cast<uint32_t>(read_cycle_counter() - t);
    h.unlock_surface();
}

void timer_tick() {
    tick_busy.store(1);
    if (emulation_running.load() == 0) {
        tick_busy.store(0);
        return;
    }
    uint32_t t = read_cycle_counter();
    timing.this_tick_start = t;
    timing.period_time += static_cast<uint32_t>(t - timing.previous_tick_start);
    timing.previous_tick_start = t;

    const uint32_t n = timing.tick_count++;
    if (n % 60 == 0) {
        refresh_status_bar();
        timing.period_time = timing.z80_time = timing.vdp_time = 0;
        timing.blit_time = timing.border_time = 0;
    }
    scan_host_keyboard();
    run_frame(timing.z80_time, timing.vdp_time, timing.border_time);

    t = read_cycle_counter();
    timing.present_start = t;
    present_frame();
    const uint32_t t2 = read_cycle_counter();
    timing.present_end = t2;
    timing.blit_time += static_cast<uint32_t>(t2 - t);
    tick_busy.store(0);
}

}  // namespace kelvo
