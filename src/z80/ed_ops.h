// The ED group: 16-bit arithmetic with carry, I/O through C, interrupt control, I and R,
// RRD/RLD and the block instructions. Every undefined ED opcode is a two-byte no-operation.
// Included once per processor model by ed_ops_spec.cpp and ed_ops_chip.cpp.
#pragma once

#include <utility>

#include "z80/core.h"

namespace kelvo::z80 {

namespace {

uint8_t reg_b() { return static_cast<uint8_t>(cpu_state.bc >> 8); }
uint8_t reg_c() { return static_cast<uint8_t>(cpu_state.bc); }

// One step of CPI or CPD; returns the difference A - (HL).
template <int Dir, CpuModel C>
uint8_t block_compare_step() {
    auto& s = cpu_state;
    if constexpr (C == chip) s.memptr = static_cast<uint16_t>(s.memptr + Dir);
    const uint8_t v = read_byte(s.hl);
    const uint8_t a = reg_a();
    const uint8_t r = static_cast<uint8_t>(a - v);
    const uint8_t half = (a ^ v ^ r) & flag_h;
    s.hl = static_cast<uint16_t>(s.hl + Dir);
    --s.bc;
    set_f((szp_table[r] & (flag_s | flag_z)) | (reg_f() & flag_c) | half | flag_n |
          block_xy_table[(r - (half >> 4)) & 0xFF] | (s.bc ? flag_pv : 0));
    return r;
}

// The chip's flags after a block I/O step, from B (already decremented), the byte moved and
// k = the byte plus C + 1 or C - 1 (INI, IND) or plus L after the step (OUTI, OUTD).
void block_io_flags(uint8_t v, unsigned k) {
    const uint8_t b = reg_b();
    set_f(sz_table[b] | ((v >> 6) & flag_n) | (k > 0xFF ? flag_h | flag_c : 0) |
          (szp_table[(k & 7) ^ b] & flag_pv));
}

template <int Dir, CpuModel C>
void block_in_step() {
    auto& s = cpu_state;
    const uint8_t v = port_in(reg_c());
    write_byte(s.hl, v);
    set_memptr<C>(s.bc + Dir);
    s.hl = static_cast<uint16_t>(s.hl + Dir);
    const uint8_t b = static_cast<uint8_t>(reg_b() - 1);
    set_high(s.bc, b);
    if constexpr (C == chip) block_io_flags(v, v + static_cast<uint8_t>(reg_c() + Dir));
    else set_f((reg_f() & flag_c) | dec_table[b]);
}

// OUTI and OUTD on the chip: B counts down before the output, which therefore shows it.
template <int Dir>
void chip_out_step(const Run& r) {
    auto& s = cpu_state;
    const uint8_t v = read_byte(s.hl);
    set_high(s.bc, static_cast<uint8_t>(reg_b() - 1));
    port_out(r, reg_c(), v);
    s.hl = static_cast<uint16_t>(s.hl + Dir);
    s.memptr = static_cast<uint16_t>(s.bc + Dir);
    block_io_flags(v, v + static_cast<uint8_t>(s.hl));
}

void outi_step(const Run& r) {
    auto& s = cpu_state;
    const uint8_t v = read_byte(s.hl);
    port_out(r, reg_c(), v);
    ++s.hl;
    const uint8_t b = static_cast<uint8_t>(reg_b() - 1);
    set_high(s.bc, b);
    const unsigned k = static_cast<uint8_t>(reg_c() + 1) + v;
    set_f((dec_table[b] & (flag_s | flag_z | flags_xy)) | ((v >> 6) & flag_n) |
          (k > 0xFF ? flag_h | flag_c : 0));
}

void outd_step(const Run& r) {
    auto& s = cpu_state;
    port_out(r, reg_c(), read_byte(s.hl));
    --s.hl;
    const uint8_t b = static_cast<uint8_t>(reg_b() - 1);
    set_high(s.bc, b);
    set_f((reg_f() & flag_c) | dec_table[b]);
}

// The repeating block instructions: a step that is not the last costs 23 T-states and sends pc
// back to the ED byte, so the slice can end between steps and the instruction is fetched again
// (two more fetches). Inside a slice nothing else can happen between two steps, so those
// refetches are done in place while budget is left, unless a step has overwritten the
// instruction. (The breakpoint needs no test: a slice never starts an instruction at its
// address.) Returns false after moving pc back.
template <uint8_t Op>
bool refetch_in_place(Run& r) {
    const uint16_t instruction = static_cast<uint16_t>(r.pc() - 2);
    if (cpu_state.repeat_in_place && r.budget > 0 && read_byte(instruction) == 0xED &&
        read_byte(static_cast<uint16_t>(instruction + 1)) == Op) {
        r.count_fetch();
        r.count_fetch();
        return true;
    }
    r.set_pc(instruction);
    return false;
}

// CPIR, CPDR and OTIR, and in the chip model INIR, INDR and OTDR too: `step` does one step and
// tells whether the instruction goes on.
template <uint8_t Op, typename Step>
Run repeat_block(Run r, Step step) {
    while (step(r)) {
        r.budget -= 23;
        if (!refetch_in_place<Op>(r)) return r;
    }
    r.budget -= 18;
    return r;
}

// A repeating LDIR, LDDR, CPIR or CPDR step leaves the chip's MEMPTR one past the ED byte.
template <CpuModel C>
void set_memptr_on_repeat(const Run& r) {
    set_memptr<C>(r.pc() - 1);
}

// LDI, LDD, LDIR, LDDR, with the registers in locals across the steps of a repeat.
template <uint8_t Op, int Dir, bool Repeat, CpuModel C>
Run block_load(Run r) {
    auto& s = cpu_state;
    uint16_t hl = s.hl, de = s.de, bc = s.bc;
    uint8_t v;
    for (;;) {
        v = read_byte(hl);
        store_byte(r, de, v);
        hl = static_cast<uint16_t>(hl + Dir);
        de = static_cast<uint16_t>(de + Dir);
        --bc;
        if (!Repeat || bc == 0) {
            r.budget -= 18;
            break;
        }
        r.budget -= 23;
        set_memptr_on_repeat<C>(r);
        if (!refetch_in_place<Op>(r)) break;
    }
    s.hl = hl;
    s.de = de;
    s.bc = bc;
    // Only the last step's flags remain: S, Z and C are kept by every step.
    set_f((reg_f() & (flag_s | flag_z | flag_c)) | block_xy_table[(v + reg_a()) & 0xFF] |
          (bc ? flag_pv : 0));
    return r;
}

template <uint8_t Op, CpuModel C>
Run op_ed(Run r) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    // IN r,(C), SBC/ADC HL,rr, NEG, LD A,I, LD A,R, RRD, RLD and the block instructions. No ED
    // instruction reads Q, so it is left first.
    constexpr bool writes_flags =
        (x == 1 && (z == 0 || z == 2 || z == 4 || (z == 7 && y >= 2 && y <= 5))) ||
        (x == 2 && y >= 4 && z <= 3);
    set_q<C>(writes_flags);
    auto& s = cpu_state;
    if constexpr (x == 1) {
        if constexpr (z == 0) {  // IN r,(C); code 6 only sets the flags
            set_memptr<C>(s.bc + 1);
            const uint8_t v = port_in(reg_c());
            if constexpr (y != 6) set_reg<y>(v);
            set_f((reg_f() & flag_c) | szp_table[v]);
            r.budget -= 14;
        } else if constexpr (z == 1) {  // OUT (C),r; code 6 outputs 0
            uint8_t v = 0;
            if constexpr (y != 6) v = get_reg<y>();
            port_out(r, reg_c(), v);
            set_memptr<C>(s.bc + 1);
            r.budget -= 14;
        } else if constexpr (z == 2) {  // SBC HL,rr / ADC HL,rr
            const unsigned hl = s.hl, o = pair_reg<p>(), c = reg_f() & flag_c;
            const unsigned full = q == 0 ? hl - o - c : hl + o + c;
            const unsigned t = (hl ^ o ^ full) >> 8;
            const unsigned carry = (full >> 16) & 1;
            const uint16_t result = static_cast<uint16_t>(full);
            const byte_table& high_flags = q == 0 ? sub_table : sz_table;
            set_memptr<C>(hl + 1);
            s.hl = result;
            set_f((high_flags[result >> 8] & ~flag_z) | (result == 0 ? flag_z : 0) | (t & flag_h) |
                  carry | overflow_table[(t & 0xFE) | carry]);
            r.budget -= 17;
        } else if constexpr (z == 3) {
            const uint16_t address = fetch_word(r);
            if constexpr (q == 0) store_word(r, address, pair_reg<p>());
            else pair_reg<p>() = read_word(address);
            set_memptr<C>(address + 1);
            r.budget -= 22;
        } else if constexpr (z == 4) {
            s.af = neg_table[reg_a()];
            r.budget -= 10;
        } else if constexpr (z == 5) {
            // RETN, RETI and their mirrors: the chip copies IFF2 back to IFF1; the `spec` model
            // has one enable flag and nothing to restore.
            r.set_pc(pop());
            if constexpr (C == chip) {
                s.interrupts_enabled = iff2(s);
                s.iff2_differs = 0;
                s.memptr = r.pc();
            }
            r.budget -= 16;
        } else if constexpr (z == 6) {
            // ED 4E and 6E are the chip's undefined "IM 0/1", which selects mode 0.
            constexpr uint32_t modes[8] = {0, C == chip ? 0u : 1u, 1, 2, 0, 0, 1, 2};
            s.interrupt_mode = modes[y];
            r.budget -= 10;
        } else {
            if constexpr (y == 0) {
                s.i_register = reg_a();
                r.budget -= 11;
            } else if constexpr (y == 1) {
                r.set_count((r.count() & ~0xFFu) | reg_a());
                s.r_bit7 = reg_a() & 0x80;
                r.budget -= 11;
            } else if constexpr (y == 2 || y == 3) {
                const uint8_t v =
                    y == 2 ? s.i_register : static_cast<uint8_t>((r.count() & 0x7F) | s.r_bit7);
                const bool flag = C == chip ? iff2(s) : s.interrupts_enabled != 0;
                set_af(v, (reg_f() & flag_c) | sz_table[v] | (flag ? flag_pv : 0));
                s.ld_a_ir_end = r.count();
                r.budget -= 11;
            } else if constexpr (y == 4 || y == 5) {  // RRD, RLD
                const uint8_t m = read_byte(s.hl);
                const uint8_t a = reg_a();
                set_memptr<C>(s.hl + 1);
                uint8_t new_a;
                if constexpr (y == 4) {
                    store_byte(r, s.hl, static_cast<uint8_t>((a << 4) | (m >> 4)));
                    new_a = (a & 0xF0) | (m & 0x0F);
                } else {
                    store_byte(r, s.hl, static_cast<uint8_t>((m << 4) | (a & 0x0F)));
                    new_a = (a & 0xF0) | (m >> 4);
                }
                set_af(new_a, (reg_f() & flag_c) | szp_table[new_a]);
                r.budget -= 20;
            } else {
                r.budget -= 10;
            }
        }
    } else if constexpr (x == 2 && y >= 4 && z <= 3) {
        constexpr int dir = (y & 1) ? -1 : 1;
        constexpr bool repeat = y >= 6;
        if constexpr (z == 0) {
            return block_load<Op, dir, repeat, C>(r);
        } else if constexpr (z == 1) {
            const auto step = [](const Run& at) {
                const uint8_t difference = block_compare_step<dir, C>();
                const bool again = cpu_state.bc != 0 && difference != 0;
                if (repeat && again) set_memptr_on_repeat<C>(at);
                return again;
            };
            if constexpr (repeat) return repeat_block<Op>(r, step);
            step(r);
            r.budget -= 18;
        } else if constexpr (C == chip) {
            // INI, IND, OUTI, OUTD and their repeats, one step per dispatch like LDIR.
            const auto step = [](const Run& at) {
                if constexpr (z == 2) block_in_step<dir, C>();
                else chip_out_step<dir>(at);
                return reg_b() != 0;
            };
            if constexpr (repeat) return repeat_block<Op>(r, step);
            step(r);
            r.budget -= 18;
        } else if constexpr (z == 2) {
            // The `spec` model's INIR and INDR move the whole block in this one dispatch.
            do {
                block_in_step<dir, C>();
                r.budget -= 18;
            } while (repeat && reg_b() != 0);
        } else if constexpr (dir == 1) {
            const auto step = [](const Run& at) {
                outi_step(at);
                return reg_b() != 0;
            };
            if constexpr (repeat) return repeat_block<Op>(r, step);
            step(r);
            r.budget -= 18;
        } else {
            // OTDR, like INIR, finishes in one dispatch.
            do {
                outd_step(r);
                r.budget -= 18;
            } while (repeat && reg_b() != 0);
        }
    } else {
        r.budget -= 10;
    }
    return r;
}

template <CpuModel C, size_t... Op>
constexpr std::array<handler, 256> make_ed_table(std::index_sequence<Op...>) {
    return {&op_ed<static_cast<uint8_t>(Op), C>...};
}

}  // namespace

}  // namespace kelvo::z80
