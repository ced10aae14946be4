// The processor's whole address space as plain writable RAM in slot 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "machine/machine.h"
#include "memory/memory.h"

namespace kelvo {

inline void use_flat_ram() {
    reset_slot_state();
    std::memset(ram, 0, sizeof(ram));
    fill_slot_with_ram(0, ram);
    select_slots(0);
}

// Stores `bytes` from `address` on, wrapping past 0xFFFF as the processor does.
inline void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram[address++ & 0xFFFF] = b;
}

}  // namespace kelvo
