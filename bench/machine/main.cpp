// Headless frames per second of the whole machine: the demo cartridge on C-BIOS, run back to
// back, in 32-bit colour with the TV border, in 16-bit colour, and without drawing or sound (as
// kelvo-run runs frames whose picture nobody uses; the goal there is 800x real time), with the share of
// processor, rendering (or the sprite status pass) and border time (from the same cycle counter
// the status bar uses). Then the SCC's cost: a cartridge playing all five SCC channels, run as
// Konami SCC and as plain Konami (where its SCC writes only switch a bank), without and with
// sound; the goal is at least 80 % of the Konami speed. Then run-ahead's cost (1 and 2 frames,
// drawn with sound; the goal at 1 is at least 80x real time), the rewind ring's memory after a
// minute of the demo, of the SCC player and of a worst case (the goal is at most 64 MB) with
// what keeping it costs per frame, and the input delay: the frames from a key going down to the first picture
// that shows it, with a key cartridge of our own that answers as games do, at run-ahead 0, 1, 2.
// `--timing spec|ntsc|pal` runs the machine in that timing (real time then is its own frame rate;
// the goal for ntsc and pal is within 10 % of spec's multiple of real time).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "sound/sound.h"
#include "video/video.h"

using namespace kelvo;

namespace {

struct result {
    double fps;
    double z80_share, vdp_share, border_share;
    double cpu_fps;  // by the thread's processor time, steadier on a shared machine
};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `insert` puts the cartridge in once the firmware is up.
template <class Insert>
result measure(Insert insert, int depth, bool border, bool draw, bool sound, int frames,
               Timing timing = Timing::spec, uint32_t ahead = 0) {
    HeadlessHost screen(depth);
    const firmware_result fw = boot_machine({.host = &screen, .depth = depth, .timing = timing});
    if (!fw.ok) {
        std::fprintf(stderr, "%s\n", fw.error.c_str());
        std::exit(1);
    }
    const cartridge_load_result loaded = insert();
    if (!loaded.ok) {
        std::fprintf(stderr, "%s\n", loaded.message.c_str());
        std::exit(1);
    }
    tv_border = border ? 1 : 0;
    draw_frames = draw;
    sound_output = sound;
    uint64_t z80 = 0, vdp = 0, edge = 0;
    // Let the cartridge reach its main loop before timing.
    for (int i = 0; i < 200; ++i) run_frame(z80, vdp, edge);
    z80 = vdp = edge = 0;
    // Summed per frame: a 32-bit counter difference over the whole run could wrap.
    uint64_t total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = thread_cpu_seconds();
    run_ahead_frames = ahead;
    for (int i = 0; i < frames; ++i) {
        const uint32_t c0 = read_cycle_counter();
        scan_host_keyboard();
        run_shown_frame(z80, vdp, edge);
        present_frame();
        total += static_cast<uint32_t>(read_cycle_counter() - c0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu_seconds = thread_cpu_seconds() - cpu0;
    run_ahead_frames = 0;
    const double cycles = static_cast<double>(total);
    return {frames / seconds, z80 / cycles, vdp / cycles, edge / cycles, frames / cpu_seconds};
}

// The SCC player padded to 128 KB, as the two mappers see it.
void compare_scc(int frames) {
    std::ifstream file(KELVO_SCC_PLAYER, std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    if (image.empty()) {
        std::fprintf(stderr, "%s: cannot be read\n", KELVO_SCC_PLAYER);
        std::exit(1);
    }
    image.resize(128 * 1024, 0xFF);
    for (const bool sound : {false, true}) {
        result r[2] = {};
        for (const mapper_type type : {mapper_type::konami, mapper_type::konami_scc}) {
            const auto insert = [&] {
                return load_cartridge_bytes(image.data(), image.size(), type, "scc_player.rom");
            };
            const result m = measure(insert, 32, true, false, sound, frames);
            r[type == mapper_type::konami_scc] = m;
            std::printf(
                "SCC player as %-10s %-14s %8.0f frames/s (%6.1fx real time), %8.0f "
                "per processor second\n",
                mapper_display_name(type), sound ? "with sound" : "without sound", m.fps,
                m.fps / 62.5, m.cpu_fps);
        }
        std::printf(
            "  Konami SCC at %.0f %% of the Konami speed %s (%.0f %% by processor time; "
            "goal: at least 80 %%)\n",
            r[1].fps / r[0].fps * 100, sound ? "with sound" : "without sound",
            r[1].cpu_fps / r[0].cpu_fps * 100);
    }
}

void measure_run_ahead(const std::string& cartridge, int frames) {
    const auto insert = [&] { return load_cartridge_file(cartridge); };
    for (const uint32_t ahead : {1u, 2u}) {
        const result r = measure(insert, 32, true, true, true, frames, Timing::spec, ahead);
        std::printf("run-ahead %u, drawn with sound %8.0f frames/s (%5.1fx real time%s)\n", ahead,
                    r.fps, r.fps / 62.5, ahead == 1 ? "; goal: at least 80x" : "");
    }
}

// A minute of frames with the ring kept, as the desktop keeps it. `scramble`: between frames all
// of RAM and video memory get new random bytes, a worst case no program reaches, where every
// difference is incompressible and the memory goal decides how far back the ring reaches.
void measure_rewind(const char* name, const std::string& cartridge, bool scramble = false) {
    HeadlessHost screen(32);
    if (!boot_machine({.host = &screen, .depth = 32}).ok || !load_cartridge_file(cartridge).ok) {
        std::fprintf(stderr, "%s: cannot start\n", cartridge.c_str());
        std::exit(1);
    }
    draw_frames = false;
    sound_output = false;
    uint64_t z80_sum = 0, vdp_sum = 0, border_sum = 0;
    for (int i = 0; i < 200; ++i) run_frame(z80_sum, vdp_sum, border_sum);
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto random_fill = [&](uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            bytes[i] = static_cast<uint8_t>(seed);
        }
    };
    // Run with the ring, then as long without it: the difference is what keeping it costs.
    double seconds[2] = {};
    RewindRing ring;
    for (const bool keeping : {true, false}) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < RewindRing::default_frames_kept; ++i) {
            run_frame(z80_sum, vdp_sum, border_sum);
            if (scramble) random_fill(ram, sizeof(ram)), random_fill(vdp.vram, sizeof(vdp.vram));
            if (keeping) ring.frame_done();
        }
        seconds[keeping] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::printf(
        "rewind ring, %-11s %6.2f MB for %d frames (%.0f s) in %d snapshots (goal: at most 64 "
        "MB); %.1f us a frame to keep\n",
        name, static_cast<double>(ring.memory_used()) / (1024.0 * 1024.0), ring.frames_kept(),
        ring.frames_kept() / 62.5, ring.snapshots(),
        (seconds[1] - seconds[0]) / RewindRing::default_frames_kept * 1e6);
}

// Ticks from the key going down (before a tick's key scan) to the first tick whose picture
// shows it, by the backdrop at the top of the picture.
void measure_input_delay(const std::string& cartridge) {
    for (const uint32_t ahead : {0u, 1u, 2u}) {
        HeadlessHost screen(32);
        if (!boot_machine({.host = &screen, .depth = 32}).ok ||
            !load_cartridge_file(cartridge).ok) {
            std::fprintf(stderr, "%s: cannot start\n", cartridge.c_str());
            std::exit(1);
        }
        std::vector<uint8_t> shown(shown_width * shown_height);
        shown_indices = shown.data();
        emulation_running = 1;
        run_ahead_frames = ahead;
        for (int i = 0; i < 250; ++i) timer_tick();
        screen.set_key(DIK_SPACE, true);
        int ticks = 0;
        while (ticks < 20 && shown[shown_picture_top * shown_width + 5] != 15) {
            timer_tick();
            ++ticks;
        }
        std::printf(
            "input delay, run-ahead %u:  the key shows in the %d%s frame after it went down "
            "(%d frame%s, %.0f ms, between them)\n",
            ahead, ticks,
            ticks == 1   ? "st"
            : ticks == 2 ? "nd"
            : ticks == 3 ? "rd"
                         : "th",
            ticks - 1, ticks - 1 == 1 ? "" : "s", (ticks - 1) * 16.0);
        shown_indices = nullptr;
        run_ahead_frames = 0;
        emulation_running = 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Timing timing = Timing::spec;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--timing") continue;
        const std::optional<Timing> named = timing_from_name(args[i + 1]);
        if (!named) {
            std::fprintf(stderr, "--timing: spec, ntsc or pal, not \"%s\"\n", args[i + 1].c_str());
            return 2;
        }
        timing = *named;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    const std::string cartridge =
        !args.empty() ? args[0] : std::string(KELVO_Z80_DIR) + "/demo.rom";
    const int frames = args.size() > 1 ? std::atoi(args[1].c_str()) : 20000;
    // Frames per second of real time in the timing run.
    const double real_rate = 1.0 / frame_seconds(timing);
    std::printf("timing %s: %.2f frames a second of machine time\n", timing_name(timing),
                real_rate);
    struct config {
        const char* name;
        int depth;
        bool border;
        bool draw;
    };
    const config configs[] = {{"32-bit, TV border", 32, true, true},
                              {"16-bit, TV border", 16, true, true},
                              {"32-bit, no border", 32, false, true},
                              {"no picture or sound", 32, true, false}};
    const auto insert = [&] { return load_cartridge_file(cartridge); };
    for (const config& c : configs) {
        const result r = measure(insert, c.depth, c.border, c.draw, c.draw, frames, timing);
        std::printf(
            "%-20s %8.0f frames/s (%5.1fx real time)  Z80 %4.1f%%  VDP %4.1f%%  border %4.1f%%\n",
            c.name, r.fps, r.fps / real_rate, r.z80_share * 100, r.vdp_share * 100,
            r.border_share * 100);
    }
    compare_scc(frames);
    measure_run_ahead(cartridge, frames);
    measure_rewind("demo", cartridge);
    measure_rewind("SCC player", KELVO_SCC_PLAYER);
    measure_rewind("all random", cartridge, true);
    measure_input_delay(KELVO_KEY_FLASH);
    return 0;
}
