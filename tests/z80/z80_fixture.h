// A processor on 64 KB of flat RAM for the unit tests, with helpers to place code and run it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo::test {

// Program-start processor and ports, all 64 KB as RAM in slot 0 (zeros: a stream of NOPs).
inline void flat_ram_machine() {
    reset_cpu_state();
    reset_port_tables();
    std::memset(ram, 0, sizeof(ram));
    fill_slot_with_ram(0, ram);
    select_slots(0);
}

inline void poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram[address++] = b;
}

// Runs one dispatch from a zero balance and returns the T-states it charged.
inline int step_cost() {
    cpu_state.cycle_balance = 0;
    step_instruction();
    return -cpu_state.cycle_balance;
}

// Places `code` at 0x0100 and runs dispatches from there until pc reaches its end; returns the
// T-states they charged. Registers other than pc are left as the caller set them.
inline int run_code(const std::vector<uint8_t>& code) {
    std::copy(code.begin(), code.end(), ram + 0x0100);
    cpu_state.pc = 0x0100;
    int t_states = 0;
    while (cpu_state.pc != 0x0100 + code.size()) t_states += step_cost();
    return t_states;
}

}  // namespace kelvo::test
