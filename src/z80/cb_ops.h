// The bit group: rotates, shifts, BIT, RES and SET on a register or (HL) (CB), and on IX+d or
// IY+d (DD CB / FD CB), whose rotates, RES and SET also copy the result into a register.
// Included once per processor model by cb_ops_spec.cpp and cb_ops_chip.cpp.
#pragma once

#include <utility>

#include "z80/core.h"

namespace kelvo::z80 {

namespace {

template <uint8_t Op, CpuModel C>
Run op_cb(Run r) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    constexpr uint8_t mask = static_cast<uint8_t>(1 << y);
    set_q<C>(x <= 1);        // rotates, shifts and BIT write the flags; RES and SET do not
    if constexpr (x == 1) {  // BIT
        if constexpr (z == 6) {
            // Bits 5 and 3 come from the high byte of the internal address register, which only
            // the chip model has.
            uint8_t xy = 0;
            if constexpr (C == chip) xy = (cpu_state.memptr >> 8) & flags_xy;
            set_f((reg_f() & flag_c) | (bit_tables[y][read_byte(cpu_state.hl)] & ~flags_xy) | xy);
            r.budget -= 14;
        } else {
            set_f((reg_f() & flag_c) | bit_tables[y][get_reg<z>()]);
            r.budget -= 10;
        }
    } else {
        const auto change = [](uint8_t v) -> uint8_t {
            if constexpr (x == 0) return rotate<y>(v);
            else if constexpr (x == 2) return v & static_cast<uint8_t>(~mask);
            else return v | mask;
        };
        if constexpr (z == 6) {
            store_byte(r, cpu_state.hl, change(read_byte(cpu_state.hl)));
            r.budget -= 17;
        } else {
            set_reg<z>(change(get_reg<z>()));
            r.budget -= 10;
        }
    }
    return r;
}

// The chip counts two opcode fetches where the `spec` model counts three, one wait state less.
template <uint8_t Op, CpuModel C>
Run op_indexed_cb(Run r, uint16_t address) {
    constexpr int fetch_wait = C == spec ? 1 : 0;
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    constexpr uint8_t mask = static_cast<uint8_t>(1 << y);
    const uint8_t v = read_byte(address);
    set_q<C>(x <= 1);
    if constexpr (x == 1) {  // every register code reads memory only
        // Bits 5 and 3 from the address's high byte (the chip's MEMPTR); the `spec` model clears them.
        uint8_t xy = 0;
        if constexpr (C == chip) xy = (address >> 8) & flags_xy;
        set_f((reg_f() & flag_c) | (bit_tables[y][v] & ~flags_xy) | xy);
        r.budget -= 22 + fetch_wait;
    } else {
        uint8_t result;
        if constexpr (x == 0) result = rotate<y>(v);
        else if constexpr (x == 2) result = v & static_cast<uint8_t>(~mask);
        else result = v | mask;
        store_byte(r, address, result);
        if constexpr (z != 6) set_reg<z>(result);  // the real H and L, not the index halves
        r.budget -= 25 + fetch_wait;
    }
    return r;
}

template <CpuModel C, size_t... Op>
constexpr std::array<handler, 256> make_cb_table(std::index_sequence<Op...>) {
    return {&op_cb<static_cast<uint8_t>(Op), C>...};
}

template <CpuModel C, size_t... Op>
constexpr std::array<indexed_bit_handler, 256> make_indexed_table(std::index_sequence<Op...>) {
    return {&op_indexed_cb<static_cast<uint8_t>(Op), C>...};
}

}  // namespace

}  // namespace kelvo::z80
