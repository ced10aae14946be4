// Shared set-up of the fuzz targets: a powered machine with C-BIOS (or an empty ROM when it is
// not installed) and a headless host, reset before every input; the checks every target makes
// after running an input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo_fuzz {

// A broken promise: libFuzzer keeps the input that caused it as a crash artifact.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

inline kelvo::HeadlessHost& fuzz_host() {
    static kelvo::HeadlessHost host(32);
    return host;
}

// The main ROM as loaded, to prove that nothing the machine runs can change it.
inline uint8_t* firmware_copy() {
    static uint8_t copy[sizeof(kelvo::main_rom)];
    return copy;
}

// Loads the firmware once per process (an all-zero main ROM when none is installed) and keeps
// a copy of it.
inline bool firmware_loaded() {
    // clang-format off
    static const bool ok = [] {
        kelvo::reset_machine_state();
        const bool found = kelvo::load_firmware({}).ok;
        if (!found) std::memset(kelvo::main_rom, 0, sizeof(kelvo::main_rom));
        std::memcpy(firmware_copy(), kelvo::main_rom, sizeof(kelvo::main_rom));
        return found;
    }();
    // clang-format on
    return ok;
}

// Puts the machine back to a powered, reset state with C-BIOS in slot 0.
inline void fresh_machine() {
    firmware_loaded();
    kelvo::boot_machine({.host = &fuzz_host(), .read_firmware = false});
    kelvo::emulation_running = 1;
}

inline bool points_into(const uint8_t* p, const uint8_t* buffer, size_t size) {
    return p >= buffer && p + 8192 <= buffer + size;
}

// What must hold after any run of the machine: the firmware and absent memory unchanged, the
// VDP address inside VRAM, a keyboard row that exists, and every page of the processor's view
// inside RAM, the firmware, absent memory, the inserted cartridge or `cartridge` (which may be
// null).
inline void check_machine(const uint8_t* cartridge = nullptr, size_t cartridge_size = 0) {
    using namespace kelvo;
    require(std::memcmp(main_rom, firmware_copy(), sizeof(main_rom)) == 0, "main ROM changed");
    for (uint8_t b : empty_page)
        if (b != 0xFF) fail("absent memory was written");
    require(vdp.vram_address < sizeof(vdp.vram), "VDP address outside VRAM");
    require(keyboard.key_row_select < 16, "keyboard row outside the matrix");
    for (const page_entry& e : current_pages) {
        const bool known = points_into(e.data, ram, sizeof(ram)) ||
                           points_into(e.data, main_rom, sizeof(main_rom)) ||
                           points_into(e.data, disk_rom, sizeof(disk_rom)) ||
                           e.data == empty_page || kelvo::cartridge_owns(e.data) ||
                           (cartridge && points_into(e.data, cartridge, cartridge_size));
        require(known, "a page points outside the machine's memory");
    }
}

// A directory of our own for targets that need files: in memory when /dev/shm exists.
inline std::filesystem::path scratch_directory(const char* name) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    return base / (std::string("kelvo-fuzz-") + name + "-" + std::to_string(getpid()));
}

// Reads bytes from the input front to back; zeros once it runs out.
class input_reader {
public:
    input_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    bool empty() const { return pos_ >= size_; }
    const uint8_t* rest() const { return data_ + pos_; }
    size_t rest_size() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace kelvo_fuzz
