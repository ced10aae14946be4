// Private to the processor: dispatch tables, register access by opcode field, the shared ALU
// steps and operand fetches used by every instruction group.
//
// Handlers take and return `Run`, the part of the state that the slice loop keeps in host
// registers: they are entered with its pc already past their opcode byte (and past d and the
// opcode for the indexed bit group), read their operands, move pc on and subtract their T-states
// from its budget. Everything else lives in `cpu_state`.
//
// Every handler is compiled once per processor model (template parameter `C`), and each model
// has its own tables, so the model costs nothing per instruction.
#pragma once

#include <array>
#include <cstdint>

#include "memory/memory.h"
#include "z80/flag_tables.h"
#include "z80/z80.h"

namespace kelvo::z80 {

// pc, the T-states left in the running slice or step, and the opcode-fetch count, held in
// registers between `cpu_state` loads and write-backs at the ends of a slice.
// Two 64-bit words, so that a handler receives and returns them in two host registers.
struct Run {
    // Bits 0-31: pc, read modulo 0x10000 (a slice never runs 2^32 fetches without a jump or a
    // write-back). Bits 32-63: the opcode-fetch count.
    uint64_t pc_and_count;
    int64_t budget;

    uint16_t pc() const { return static_cast<uint16_t>(pc_and_count); }
    void set_pc(unsigned address) {
        pc_and_count = (pc_and_count & ~uint64_t{0xFFFFFFFF}) | static_cast<uint16_t>(address);
    }
    void next_pc() { ++pc_and_count; }
    uint32_t count() const { return static_cast<uint32_t>(pc_and_count >> 32); }
    void set_count(uint32_t count) {
        pc_and_count = (pc_and_count & 0xFFFFFFFF) | (uint64_t{count} << 32);
    }
    void count_fetch() { pc_and_count += uint64_t{1} << 32; }
};

// EI: the loop stops after the next instruction (a budget of 1 outlasts no instruction).
inline void stop_after_next_instruction(Run& r) {
    cpu_state.held_budget += r.budget - 1;
    r.budget = 1;
}
// HALT: the loop stops now.
inline void stop_now(Run& r) {
    cpu_state.held_budget += r.budget;
    r.budget = 0;
}

using handler = Run (*)(Run r);
// The DD CB / FD CB group works on an already computed address (IX+d or IY+d).
using indexed_bit_handler = Run (*)(Run r, uint16_t address);

constexpr CpuModel spec = CpuModel::spec;
constexpr CpuModel chip = CpuModel::chip;

// The tables of each model. Each instruction group is built for each model in a translation
// unit of its own (main_ops.h, cb_ops.h and ed_ops.h, instantiated by the *_spec.cpp and
// *_chip.cpp files), so that the compiler inlines in one model's handlers as it would with that
// model alone.
extern const std::array<handler, 256> main_table_spec, main_table_chip;
extern const std::array<handler, 256> cb_table_spec, cb_table_chip;
extern const std::array<handler, 256> ed_table_spec, ed_table_chip;
extern const std::array<handler, 256> dd_table_spec, dd_table_chip;
extern const std::array<handler, 256> fd_table_spec, fd_table_chip;
extern const std::array<indexed_bit_handler, 256> ddcb_table_spec, ddcb_table_chip;
extern const std::array<indexed_bit_handler, 256> fdcb_table_spec, fdcb_table_chip;

template <CpuModel C>
constexpr const std::array<handler, 256>& main_table =
    C == spec ? main_table_spec : main_table_chip;
template <CpuModel C>
constexpr const std::array<handler, 256>& cb_table = C == spec ? cb_table_spec : cb_table_chip;
template <CpuModel C>
constexpr const std::array<handler, 256>& ed_table = C == spec ? ed_table_spec : ed_table_chip;
template <CpuModel C>
constexpr const std::array<handler, 256>& dd_table = C == spec ? dd_table_spec : dd_table_chip;
template <CpuModel C>
constexpr const std::array<handler, 256>& fd_table = C == spec ? fd_table_spec : fd_table_chip;
template <CpuModel C>
constexpr const std::array<indexed_bit_handler, 256>& ddcb_table =
    C == spec ? ddcb_table_spec : ddcb_table_chip;
template <CpuModel C>
constexpr const std::array<indexed_bit_handler, 256>& fdcb_table =
    C == spec ? fdcb_table_spec : fdcb_table_chip;

// Which register pair stands in the place of HL: the unprefixed, DD and FD forms.
enum index_mode { use_hl, use_ix, use_iy };

template <int M>
inline uint16_t& hl_pair() {
    if constexpr (M == use_ix) return cpu_state.ix;
    else if constexpr (M == use_iy) return cpu_state.iy;
    else return cpu_state.hl;
}

inline void set_high(uint16_t& pair, uint8_t v) {
    pair = static_cast<uint16_t>((pair & 0x00FF) | (v << 8));
}
inline void set_low(uint16_t& pair, uint8_t v) {
    pair = static_cast<uint16_t>((pair & 0xFF00) | v);
}

inline uint8_t reg_a() { return static_cast<uint8_t>(cpu_state.af >> 8); }
inline uint8_t reg_f() { return static_cast<uint8_t>(cpu_state.af); }
inline void set_a(uint8_t v) { set_high(cpu_state.af, v); }
inline void set_f(uint8_t v) { set_low(cpu_state.af, v); }
inline void set_af(uint8_t a, uint8_t f) { cpu_state.af = static_cast<uint16_t>((a << 8) | f); }

// The chip's internal address register; the `spec` model has none.
template <CpuModel C>
inline void set_memptr(unsigned v) {
    if constexpr (C == chip) cpu_state.memptr = static_cast<uint16_t>(v);
}
// The chip's Q latch, left by every instruction: F if it wrote the flags, else 0. SCF and CCF
// read the previous instruction's before they leave their own.
template <CpuModel C>
inline void set_q(bool wrote_flags) {
    if constexpr (C == chip) cpu_state.q_is_f = wrote_flags;
}
// A store of A to `address` (LD (BC),A, LD (nn),A, OUT (n),A) leaves A and the low byte after it.
template <CpuModel C>
inline void set_memptr_after_store(unsigned address) {
    set_memptr<C>((reg_a() << 8) | ((address + 1) & 0xFF));
}

// Register code R of the opcode (B, C, D, E, H, L, -, A); codes 4 and 5 are the halves of the
// index register in mode M. Code 6, the memory operand, is handled by the callers.
template <int R, int M = use_hl>
inline uint8_t get_reg() {
    static_assert(R != 6);
    if constexpr (R == 0) return static_cast<uint8_t>(cpu_state.bc >> 8);
    else if constexpr (R == 1) return static_cast<uint8_t>(cpu_state.bc);
    else if constexpr (R == 2) return static_cast<uint8_t>(cpu_state.de >> 8);
    else if constexpr (R == 3) return static_cast<uint8_t>(cpu_state.de);
    else if constexpr (R == 4) return static_cast<uint8_t>(hl_pair<M>() >> 8);
    else if constexpr (R == 5) return static_cast<uint8_t>(hl_pair<M>());
    else return reg_a();
}

template <int R, int M = use_hl>
inline void set_reg(uint8_t v) {
    static_assert(R != 6);
    if constexpr (R == 0) set_high(cpu_state.bc, v);
    else if constexpr (R == 1) set_low(cpu_state.bc, v);
    else if constexpr (R == 2) set_high(cpu_state.de, v);
    else if constexpr (R == 3) set_low(cpu_state.de, v);
    else if constexpr (R == 4) set_high(hl_pair<M>(), v);
    else if constexpr (R == 5) set_low(hl_pair<M>(), v);
    else set_a(v);
}

// Register pair code P of the 16-bit loads and arithmetic: BC, DE, HL (or IX/IY), SP.
template <int P, int M = use_hl>
inline uint16_t& pair_reg() {
    if constexpr (P == 0) return cpu_state.bc;
    else if constexpr (P == 1) return cpu_state.de;
    else if constexpr (P == 2) return hl_pair<M>();
    else return cpu_state.sp;
}

inline uint8_t fetch_byte(Run& r) {
    const uint8_t v = read_byte(r.pc());
    r.next_pc();
    return v;
}
inline uint16_t fetch_word(Run& r) {
    const uint16_t v = read_word(r.pc());
    r.pc_and_count += 2;
    return v;
}

// The memory operand of an (HL) form: HL itself, or IX/IY plus the displacement that follows
// (which the chip keeps in MEMPTR).
template <int M, CpuModel C>
inline uint16_t operand_address(Run& r) {
    if constexpr (M == use_hl) return cpu_state.hl;
    else {
        const auto address =
            static_cast<uint16_t>(hl_pair<M>() + static_cast<int8_t>(fetch_byte(r)));
        set_memptr<C>(address);
        return address;
    }
}

inline void push(uint16_t v) {
    cpu_state.sp = static_cast<uint16_t>(cpu_state.sp - 2);
    write_word(cpu_state.sp, v);
}
inline uint16_t pop() {
    const uint16_t v = read_word(cpu_state.sp);
    cpu_state.sp = static_cast<uint16_t>(cpu_state.sp + 2);
    return v;
}

// A store by the running instruction. One into a cartridge's registers first notes the slice's
// T-states left, as an OUT does, so that a sound chip behind them can place the write in time.
inline void store_byte(const Run& r, uint16_t address, uint8_t v) {
    if (current_pages[address >> 13].read_only == page_mapper) [[unlikely]]
        cpu_state.io_budget = r.budget;
    write_byte(address, v);
}
// Low byte at `address`, then high byte at `address + 1` (wrapping).
inline void store_word(const Run& r, uint16_t address, uint16_t v) {
    store_byte(r, address, static_cast<uint8_t>(v));
    store_byte(r, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(v >> 8));
}

inline uint8_t port_in(uint8_t port) { return cpu_state.io_byte = port_in_table[port](); }
inline void port_out(const Run& r, uint8_t port, uint8_t v) {
    cpu_state.io_budget = r.budget;
    cpu_state.io_byte = v;
    port_out_table[port](v);
}

// ---- the shared 8-bit arithmetic steps on A -----------------------------------------------

// t = a ^ o ^ full result: bit 4 is the half carry, bit 7 the carry into bit 7, bit 8 the carry out.
inline uint8_t arith_flags(const byte_table& result_table, unsigned full, unsigned t) {
    const unsigned carry = (full >> 8) & 1;
    return static_cast<uint8_t>(result_table[full & 0xFF] | (t & flag_h) | carry |
                                overflow_table[(t & 0xFE) | carry]);
}

inline void alu_add(uint8_t o, unsigned carry_in) {
    const unsigned a = reg_a();
    const unsigned full = a + o + carry_in;
    set_af(static_cast<uint8_t>(full), arith_flags(sz_table, full, a ^ o ^ full));
}

inline void alu_sub(uint8_t o, unsigned carry_in) {
    const unsigned a = reg_a();
    const unsigned full = a - o - carry_in;
    set_af(static_cast<uint8_t>(full), arith_flags(sub_table, full, a ^ o ^ full));
}

inline void alu_cp(uint8_t o) {
    const unsigned a = reg_a();
    const unsigned full = a - o;
    set_f(static_cast<uint8_t>(arith_flags(cp_table, full, a ^ o ^ full) | (o & flags_xy)));
}

// ALU operation Y of the opcode: ADD, ADC, SUB, SBC, AND, XOR, OR, CP.
template <int Y>
inline void alu(uint8_t o) {
    if constexpr (Y == 0) alu_add(o, 0);
    else if constexpr (Y == 1) alu_add(o, reg_f() & flag_c);
    else if constexpr (Y == 2) alu_sub(o, 0);
    else if constexpr (Y == 3) alu_sub(o, reg_f() & flag_c);
    else if constexpr (Y == 4) {
        const uint8_t r = reg_a() & o;
        set_af(r, szp_table[r] | flag_h);
    } else if constexpr (Y == 5) {
        const uint8_t r = reg_a() ^ o;
        set_af(r, szp_table[r]);
    } else if constexpr (Y == 6) {
        const uint8_t r = reg_a() | o;
        set_af(r, szp_table[r]);
    } else alu_cp(o);
}

inline uint8_t inc8(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    set_f((reg_f() & flag_c) | inc_table[r]);
    return r;
}
inline uint8_t dec8(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    set_f((reg_f() & flag_c) | dec_table[r]);
    return r;
}

// Rotate or shift Y of the CB group: RLC, RRC, RL, RR, SLA, SRA, SLL, SRL; sets F.
template <int Y>
inline uint8_t rotate(uint8_t v) {
    unsigned r, c;
    const unsigned old_c = reg_f() & flag_c;
    if constexpr (Y == 0) {
        c = v >> 7;
        r = (v << 1) | c;
    } else if constexpr (Y == 1) {
        c = v & 1;
        r = (v >> 1) | (c << 7);
    } else if constexpr (Y == 2) {
        c = v >> 7;
        r = (v << 1) | old_c;
    } else if constexpr (Y == 3) {
        c = v & 1;
        r = (v >> 1) | (old_c << 7);
    } else if constexpr (Y == 4) {
        c = v >> 7;
        r = v << 1;
    } else if constexpr (Y == 5) {
        c = v & 1;
        r = (v >> 1) | (v & 0x80);
    } else if constexpr (Y == 6) {
        c = v >> 7;
        r = (v << 1) | 1;
    } else {
        c = v & 1;
        r = v >> 1;
    }
    const uint8_t result = static_cast<uint8_t>(r);
    set_f(szp_table[result] | static_cast<uint8_t>(c));
    return result;
}

// Condition Y: NZ, Z, NC, C, PO, PE, P, M.
template <int Y>
inline bool condition() {
    constexpr uint8_t masks[4] = {flag_z, flag_c, flag_pv, flag_s};
    const bool set = (reg_f() & masks[Y >> 1]) != 0;
    return (Y & 1) ? set : !set;
}

}  // namespace kelvo::z80
