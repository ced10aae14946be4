// Shared set-up of the fuzz targets: a powered machine with C-BIOS (or an empty ROM when it is
// not installed) and a headless host, reset before every input.
#pragma once

#include <cstdint>
#include <cstring>

#include "keyboard/keyboard.h"
#include "machine/headless_host.h"
#include "machine/machine.h"

namespace kelvo_fuzz {

inline kelvo::HeadlessHost& fuzz_host() {
    static kelvo::HeadlessHost host(32);
    return host;
}

// Puts the machine back to a powered, reset state with C-BIOS in slot 0.
inline void fresh_machine() {
    static const bool firmware = [] {
        kelvo::reset_machine_state();
        return kelvo::load_firmware({}).ok;
    }();
    kelvo::set_host(&fuzz_host());
    kelvo::reset_machine_state();
    if (!firmware) std::memset(kelvo::main_rom, 0, sizeof(kelvo::main_rom));
    kelvo::load_default_key_map();
    kelvo::power_on();
    kelvo::emulation_running = 1;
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
