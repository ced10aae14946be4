// kelvo-soak: runs the whole machine on random programs for many frames and checks after every
// frame that nothing was written where it must not be: the guard zones around the surface, the
// firmware, absent memory, the VDP's address range. Alternates 16- and 32-bit surfaces and the
// TV border. Prints the frames run and the faults found; exits non-zero on any fault.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "video/video.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

constexpr size_t guard_size = 4096;
constexpr uint8_t guard_byte = 0xA5;

// A surface with guard zones before and after it, a random key snapshot, and a record of faults.
class SoakHost : public HostServices {
public:
    explicit SoakHost(int depth)
        : depth_(depth),
          pitch_(surface_width * depth / 8),
          memory_(guard_size * 2 + static_cast<size_t>(pitch_) * surface_height, guard_byte) {}

    bool lock_surface(surface_lock& lock) override {
        lock = {memory_.data() + guard_size, pitch_, depth_};
        return true;
    }
    void unlock_surface() override {}
    void present() override {}
    bool read_key_state(uint8_t keys[256]) override {
        std::memcpy(keys, keys_, sizeof(keys_));
        return true;
    }
    void acquire_keyboard() override {}
    void post_status_text(int, const std::string&) override {}
    void request_debugger_repaint() override {}
    rgb_colour face_colour() override { return {255, 255, 255}; }

    bool guards_intact() const {
        const size_t tail = memory_.size() - guard_size;
        for (size_t i = 0; i < guard_size; ++i)
            if (memory_[i] != guard_byte || memory_[tail + i] != guard_byte) return false;
        return true;
    }
    uint8_t keys_[256] = {};

private:
    int depth_, pitch_;
    std::vector<uint8_t> memory_;
};

uint64_t checksum(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// What slot 1 shows, page by page: a cartridge is read-only to the machine.
uint64_t slot_1_checksum() {
    uint64_t h = 0;
    for (const page_entry& e : slot_table[1]) h = (h ^ checksum(e.data, 8192)) * 1099511628211ull;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 10000;
    const int frames_per_program = argc > 2 ? std::atoi(argv[2]) : 20;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1;
    if (frames <= 0 || frames_per_program <= 0) {
        std::fprintf(stderr, "usage: kelvo-soak [FRAMES] [FRAMES_PER_PROGRAM] [SEED]\n");
        return 2;
    }
    std::mt19937 random(seed);
    SoakHost wide(32), narrow(16);
    reset_machine_state();
    const bool firmware = load_firmware({}).ok;
    const uint64_t rom_sum = checksum(main_rom, sizeof(main_rom));
    const uint64_t disk_rom_sum = checksum(disk_rom, sizeof(disk_rom));
    std::vector<uint8_t> cartridge;
    load_default_key_map();

    long faults = 0, run = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long program = 0; run < frames; ++program) {
        SoakHost& screen = (program & 1) ? narrow : wide;
        // The reset forgets the firmware's disk ROM as well: read it again. Without firmware the
        // machine runs the all-zero main ROM.
        boot_machine(
            {.host = &screen, .depth = (program & 1) ? 16 : 32, .read_firmware = firmware});
        // Every other pair of programs gets a random disk, every fourth a random cartridge, so
        // that the floppy controller and slot 1 have something to deliver.
        if (program % 4 >= 2) {
            auto image = std::make_unique<uint8_t[]>(disk_image_size);
            for (size_t i = 0; i < disk_image_size; i += 4) {
                const uint32_t word = random();
                std::memcpy(&image[i], &word, 4);
            }
            install_disk_image(std::move(image));
        }
        if (program % 8 >= 6) {
            cartridge.resize(8192 * (1 + random() % 4));
            for (auto& b : cartridge) b = static_cast<uint8_t>(random());
            cartridge[0] = 'A';
            cartridge[1] = 'B';
            load_cartridge_bytes(cartridge.data(), cartridge.size());
        }
        const uint64_t cartridge_sum = slot_1_checksum();
        // Random RAM, seen at 0x0000 through slot 0 for half the programs; the others start in
        // the firmware and find random RAM in slot 2.
        for (auto& b : ram) b = static_cast<uint8_t>(random());
        if (program % 4 < 2) {
            fill_slot_with_ram(0, ram);
            select_slots(0);
        }
        cpu_state.interrupt_mode = random() % 3;
        cpu_state.interrupts_enabled = random() & 1;
        tv_border = (program >> 1) & 1;
        scanline_intensity = random() % 129;
        bright = random() % 200;
        for (auto& k : screen.keys_) k = (random() % 16 == 0) ? 0x80 : 0;
        emulation_running = 1;
        for (int f = 0; f < frames_per_program && run < frames; ++f, ++run) {
            if (!emulation_running) emulation_running = 1;
            if (random() % 64 == 0) cpu_state.breakpoint = random() & 0xFFFF;
            timer_tick();
            bool ok = screen.guards_intact() && vdp.vram_address < 0x4000;
            for (uint8_t b : empty_page) ok = ok && b == 0xFF;
            if (checksum(main_rom, sizeof(main_rom)) != rom_sum) ok = false;
            if (checksum(disk_rom, sizeof(disk_rom)) != disk_rom_sum) ok = false;
            if (slot_1_checksum() != cartridge_sum) ok = false;
            if (!ok) {
                ++faults;
                std::fprintf(stderr, "fault in frame %ld (program %ld, seed %u)\n", run, program,
                             seed);
            }
            // Long runs report as they go, so that a stopped run still says how far it came.
            if ((run + 1) % 100000 == 0)
                std::fprintf(stderr, "soak: %ld frames, %ld faults\n", run + 1, faults);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %ld frames of random programs (%s firmware), %ld faults, %.1f s\n", run,
                firmware ? "with" : "without", faults, seconds);
    return faults == 0 ? 0 : 1;
}
