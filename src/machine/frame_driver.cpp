// The tick: one frame of processor slices interleaved with the lines they show (480 half-lines
// in the `spec` timing, the real machines' 262 or 313 lines in NTSC and PAL), the VDP's frame flag
// and interrupt line, the breakpoint stop, the pause protocol and the status bar's time shares.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo {

// The half-line after which the frame flag is set: the second half of picture line 191.
constexpr int frame_interrupt_half_line = 431;

bool frame_interrupt_line() {
    return (vdp.vdp_status & vdp_status_frame) && (vdp.vdp_register[1] & vdp_r1_interrupt);
}

namespace {

std::atomic<Timing> current_timing{Timing::spec};

}  // namespace

const char* timing_name(Timing t) {
    switch (t) {
        case Timing::ntsc: return "ntsc";
        case Timing::pal: return "pal";
        case Timing::spec: break;
    }
    return "spec";
}

const char* timing_display_name(Timing t) {
    switch (t) {
        case Timing::ntsc: return "NTSC";
        case Timing::pal: return "PAL";
        case Timing::spec: break;
    }
    return "Spec";
}

std::optional<Timing> timing_from_name(std::string_view name) {
    for (Timing t : {Timing::spec, Timing::ntsc, Timing::pal}) {
        const std::string_view known = timing_name(t);
        const auto same = [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        };
        if (std::equal(name.begin(), name.end(), known.begin(), known.end(), same)) return t;
    }
    return std::nullopt;
}

Timing machine_timing() { return current_timing.load(); }

void select_timing(Timing t) {
    current_timing.store(t);
    // The real machines' timings come with the real processor; spec keeps its own model.
    select_cpu_model(t == Timing::spec ? CpuModel::spec : CpuModel::chip);
    const int lines = lines_per_frame(t);
    set_sound_frame_length(int64_t{lines} * line_tstates);
}

int32_t line_tstates_now() {
    // The debugger's speed scales a line as it scales a spec slice; a line is never empty.
    const int64_t length = int64_t{cpu_state.slice_length} * line_tstates / default_slice_length;
    return static_cast<int32_t>(std::max<int64_t>(length, 1));
}

int64_t frame_tstates() {
    const int lines = lines_per_frame(machine_timing());
    if (lines == 0) return int64_t{half_lines_per_frame} * cpu_state.slice_length;
    return int64_t{lines} * line_tstates_now();
}

std::chrono::nanoseconds frame_period(Timing t) {
    const int lines = lines_per_frame(t);
    if (lines == 0) return std::chrono::milliseconds(16);
    return std::chrono::nanoseconds(int64_t{lines} * line_tstates * 1'000'000'000 /
                                    processor_clock_hz);
}

double frame_seconds(Timing t) {
    const int lines = lines_per_frame(t);
    if (lines == 0) return 0.016;
    return static_cast<double>(lines * line_tstates) / static_cast<double>(processor_clock_hz);
}

namespace {

// The holds and the running flag change together, from the GUI thread and (on a breakpoint
// stop) from the tick's thread.
std::mutex pause_mutex;
int holds = 0;
bool breakpoint_hold = false;

void take_breakpoint_hold() {
    std::lock_guard lock(pause_mutex);
    ++holds;
    breakpoint_hold = true;
    emulation_running.store(0);
}

}  // namespace

void pause_emulation() {
    {
        std::lock_guard lock(pause_mutex);
        ++holds;
        emulation_running.store(0);
    }
    // Outside the lock: the tick may need it to stop at a breakpoint before it can end.
    while (tick_busy.load() != 0) std::this_thread::yield();
}

void resume_emulation() {
    std::lock_guard lock(pause_mutex);
    if (holds > 0) --holds;
    if (holds == 0) emulation_running.store(1);
}

int pause_holds() {
    std::lock_guard lock(pause_mutex);
    return holds;
}

bool release_breakpoint_hold() {
    {
        std::lock_guard lock(pause_mutex);
        if (!breakpoint_hold) return false;
        breakpoint_hold = false;
    }
    resume_emulation();
    return true;
}

void reset_pause_state() {
    std::lock_guard lock(pause_mutex);
    holds = 0;
    breakpoint_hold = false;
    emulation_running.store(0);
}

void apply_slow_setting() {
    scanline_intensity = 0;
    tv_border = 0;
    odd_rows = OddRows::blank_requested;
}

void reset_frame_state() {
    frame_input_tap = nullptr;
    frame_state = FrameState{};
    scanline_intensity = 64;
    bright = 100;
    tv_border = 1;
    odd_rows = OddRows::drawn;
    timing = {};
    select_timing(Timing::spec);
    draw_frames = true;
    shown_indices = nullptr;
}

std::string counter_rate_text(uint64_t period) {
    // Whole MHz first, then the 16 ms tick against the 16.666 ms frame: the panel's fixed rounding.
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
    // The panel's fixed rounding holds for 16 ms ticks; other timings' 60 ticks last longer.
    const Timing t = machine_timing();
    h.post_status_text(0, t == Timing::spec
                              ? counter_rate_text(p)
                              : std::to_string(static_cast<uint64_t>(
                                    static_cast<double>(p) / (60 * frame_seconds(t)) / 1e6)));
    h.post_status_text(1, share_text("Z80:", timing.z80_time, p));
    h.post_status_text(2, share_text("VDP:", timing.vdp_time, p));
    h.post_status_text(3, share_text("Blit:", timing.blit_time, p));
    h.post_status_text(4, share_text("Border:", timing.border_time, p));
}

// The frame's 480 slices, each followed by its half-line. Drawn, each slice and each line is
// timed on its own, with two counter reads per half-line: the stamp that ends a render starts
// the next slice. Undrawn, the whole loop counts as processor time, since a counter read per
// half-line costs more on some hosts than the sprite pass it would measure.
// The breakpoint is written before the machine reads as stopped: whoever sees it stopped (and
// then waits for this tick to end) finds the stop complete.
void stop_at_breakpoint(HostServices& h) {
    cpu_state.breakpoint = no_breakpoint;
    note_off_frame_run("the machine stopped at a breakpoint", true);
    take_breakpoint_hold();
    h.request_debugger_repaint();
}

template <bool Drawing>
void run_half_lines(HostServices& h, uint64_t& z80_sum, uint64_t& vdp_sum, int pitch,
                    bool skip_odd_lines, uint8_t* shown) {
    uint32_t t = read_cycle_counter();
    for (int i = 0; i < half_lines_per_frame; ++i) {
        sound_slice_end = int64_t{i + 1} * cpu_state.slice_length;
        run_slice();
        uint32_t slice_end = 0;
        if constexpr (Drawing) {
            slice_end = read_cycle_counter();
            z80_sum += static_cast<uint32_t>(slice_end - t);
        }
        if (cpu_state.breakpoint_hit) {
            stop_at_breakpoint(h);
            break;
        }
        frame_state.current_line = (i >= 48 ? i - 48 : i + 384) >> 1;
        // The processor sees the flag through `frame_interrupt_line` from the next slice on.
        if (i == frame_interrupt_half_line) vdp.vdp_status |= vdp_status_frame;

        if constexpr (!Drawing) {
            if ((i & 1) == 0) scan_line_status();
        } else {
            const uint32_t m = (i & 1) ? (scanline_intensity * bright) / 100 : (bright * 128) / 100;
            frame_state.line_multiplier = m * 0x01010101u;
            if ((i & 1) == 0) {
                render_line();
                frame_state.row_colours[i] = last_row_word();
                if (shown) copy_shown_line(shown + (i >> 1) * shown_width);
            } else if (skip_odd_lines) {
                frame_state.row_colours[i] = 0;
            } else {
                render_line_again();
                frame_state.row_colours[i] = last_row_word();
            }
            t = read_cycle_counter();
            vdp_sum += static_cast<uint32_t>(t - slice_end);
            frame_state.line_pointer += pitch;
        }
    }
    if constexpr (!Drawing) z80_sum += static_cast<uint32_t>(read_cycle_counter() - t);
}

// A real machine's frame: `lines` lines of `line_length` T-states from the first border line
// above the picture; each line's slice, then the line drawn on two surface rows (the second at
// the scanline brightness) while it is one of the 240 shown, the frame flag as picture line 192
// starts. The processor's slice is `slice_length`; the balance is topped up to the line's length.
template <bool Drawing>
void run_lines(HostServices& h, uint64_t& z80_sum, uint64_t& vdp_sum, int pitch,
               bool skip_odd_lines, uint8_t* shown, int lines, int32_t line_length) {
    const uint32_t even_m = (bright * 128) / 100;
    const uint32_t odd_m = (scanline_intensity * bright) / 100;
    uint32_t t = read_cycle_counter();
    for (int j = 0; j < lines; ++j) {
        sound_slice_end = int64_t{j + 1} * line_length;
        cpu_state.cycle_balance += line_length - cpu_state.slice_length;
        run_slice();
        uint32_t slice_end = 0;
        if constexpr (Drawing) {
            slice_end = read_cycle_counter();
            z80_sum += static_cast<uint32_t>(slice_end - t);
        }
        if (cpu_state.breakpoint_hit) {
            stop_at_breakpoint(h);
            break;
        }
        if (j >= shown_lines) {
            frame_state.current_line = blanking_line;
            if constexpr (Drawing) t = slice_end;
            continue;
        }
        // Border lines above and below carry the border numbers 192-215, as in the `spec` frame.
        frame_state.current_line = j < border_lines      ? 192 + j
                                   : j < frame_flag_line ? j - border_lines
                                                         : 192 + (j - frame_flag_line);
        if constexpr (!Drawing) {
            scan_line_status();
        } else {
            frame_state.line_multiplier = even_m * 0x01010101u;
            render_line();
            frame_state.row_colours[2 * j] = last_row_word();
            if (shown) copy_shown_line(shown + j * shown_width);
            frame_state.line_pointer += pitch;
            if (skip_odd_lines) {
                frame_state.row_colours[2 * j + 1] = 0;
            } else {
                frame_state.line_multiplier = odd_m * 0x01010101u;
                render_line_again();
                frame_state.row_colours[2 * j + 1] = last_row_word();
            }
            frame_state.line_pointer += pitch;
            t = read_cycle_counter();
            vdp_sum += static_cast<uint32_t>(t - slice_end);
        }
        // Line 192 starts: the processor sees the flag from the next slice on.
        if (j + 1 == frame_flag_line) vdp.vdp_status |= vdp_status_frame;
    }
    if constexpr (!Drawing) z80_sum += static_cast<uint32_t>(read_cycle_counter() - t);
}

}  // namespace

void run_frame(uint64_t& z80_sum, uint64_t& vdp_sum, uint64_t& border_sum) {
    HostServices& h = host();
    const bool drawing = draw_frames;
    surface_lock surface{};
    if (drawing) {
        if (!h.lock_surface(surface)) return;
        frame_state.line_pointer = surface.pixels;
        begin_watched_frame();
    }

    // One step of a blanking request per frame; a dialog write in between wins over the step.
    OddRows odd = odd_rows.load();
    if (odd == OddRows::blank_requested || odd == OddRows::blank_pending) {
        const OddRows next =
            odd == OddRows::blank_requested ? OddRows::blank_pending : OddRows::skipped;
        if (odd_rows.compare_exchange_strong(odd, next)) odd = next;
    }

    const int lines = lines_per_frame(machine_timing());
    if (lines == 0) {
        begin_sound_frame(int64_t{half_lines_per_frame} * cpu_state.slice_length);
        if (drawing) {
            run_half_lines<true>(h, z80_sum, vdp_sum, surface.pitch, odd == OddRows::skipped,
                                 shown_indices);
        } else {
            run_half_lines<false>(h, z80_sum, vdp_sum, 0, false, nullptr);
        }
    } else {
        const int32_t line_length = line_tstates_now();
        begin_sound_frame(int64_t{lines} * line_length);
        if (drawing) {
            run_lines<true>(h, z80_sum, vdp_sum, surface.pitch, odd == OddRows::skipped,
                            shown_indices, lines, line_length);
        } else {
            run_lines<false>(h, z80_sum, vdp_sum, 0, false, nullptr, lines, line_length);
        }
    }
    end_sound_frame();
    if (!drawing) return;

    const uint32_t t = read_cycle_counter();
    const int pitch_pixels = surface.pitch / (pixel_depth == 16 ? 2 : 4);
    if (tv_border) {
        apply_tv_border(surface.pixels, pitch_pixels, frame_state.row_colours, h.face_colour());
    } else {
        clear_tv_border(surface.pixels, pitch_pixels, frame_state.row_colours);
    }
    border_sum += static_cast<uint32_t>(read_cycle_counter() - t);
    h.unlock_surface();
}

void scan_host_keyboard() {
    uint8_t keys[256];
    if (host().read_key_state(keys)) {
        set_key_rows(keys);
    } else {
        // Keys held when the focus went stay down until a read succeeds again; keys a
        // controller holds are added meanwhile, and their release waits for that read too.
        host().acquire_keyboard();
    }
    add_held_matrix_keys();
}

void present_frame() { host().present(); }

void draw_still_frame() {
    if (!draw_frames) return;
    HostServices& h = host();
    surface_lock surface{};
    if (!h.lock_surface(surface)) return;
    // The sprite pass writes the status register; a still picture changes nothing.
    const auto vdp_before = vdp;
    const FrameState frame_before = frame_state;
    const bool skip_odd_lines = odd_rows.load() == OddRows::skipped;
    frame_state.line_pointer = surface.pixels;
    for (int i = 0; i < half_lines_per_frame; ++i) {
        frame_state.current_line = (i >= 48 ? i - 48 : i + 384) >> 1;
        const uint32_t m = (i & 1) ? (scanline_intensity * bright) / 100 : (bright * 128) / 100;
        frame_state.line_multiplier = m * 0x01010101u;
        if ((i & 1) == 0) render_line();
        else if (!skip_odd_lines) render_line_again();
        frame_state.row_colours[i] = (i & 1) && skip_odd_lines ? 0 : last_row_word();
        frame_state.line_pointer += surface.pitch;
    }
    const int pitch_pixels = surface.pitch / (pixel_depth == 16 ? 2 : 4);
    if (tv_border)
        apply_tv_border(surface.pixels, pitch_pixels, frame_state.row_colours, h.face_colour());
    else clear_tv_border(surface.pixels, pitch_pixels, frame_state.row_colours);
    frame_state = frame_before;
    vdp = vdp_before;
    h.unlock_surface();
    h.present();
}

void timer_tick() {
    tick_busy.store(1);
    if (emulation_running.load() == 0) {
        tick_busy.store(0);
        return;
    }
    uint32_t t = read_cycle_counter();
    timing.period_time += static_cast<uint32_t>(t - timing.previous_tick_start);
    timing.previous_tick_start = t;

    const uint32_t n = timing.tick_count++;
    if (n % 60 == 0) {
        refresh_status_bar();
        timing.period_time = timing.z80_time = timing.vdp_time = 0;
        timing.blit_time = timing.border_time = 0;
    }
    scan_host_keyboard();
    // The whole frame sees one value of the pins, whenever the host's sources write them.
    latch_joystick_pins();
    if (frame_input_tap) frame_input_tap->frame_inputs();
    run_shown_frame(timing.z80_time, timing.vdp_time, timing.border_time);
    // A frame cut short at a breakpoint is not a whole frame to go back to.
    if (rewind_ring && !cpu_state.breakpoint_hit) rewind_ring->frame_done();

    t = read_cycle_counter();
    present_frame();
    timing.blit_time += static_cast<uint32_t>(read_cycle_counter() - t);
    tick_busy.store(0);
}

}  // namespace kelvo
