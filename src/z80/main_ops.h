// The unprefixed instructions, and the DD/FD forms that put IX or IY in the place of HL.
//
// One template per opcode, specialised at compile time from the opcode's bit fields
// x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1. The DD and FD tables are the
// same templates in index mode; a byte without indexed meaning gets the lone-prefix handler.
// Included once per processor model by main_ops_spec.cpp and main_ops_chip.cpp.
#pragma once

#include <utility>

#include "z80/core.h"

namespace kelvo::z80 {

namespace {

// DD/FD forms pay their prefix fetch (4 T-states plus the wait state); those with a
// displacement pay 8 more for reading d and forming the address.
template <int M>
constexpr int prefix_cost = M == use_hl ? 0 : 5;
template <int M>
constexpr int displacement_cost = M == use_hl ? 0 : 8;

template <uint8_t Op, int M, CpuModel C>
Run op_main(Run r) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    // ADD HL,rr, INC r, DEC r, the accumulator and flag group, ALU A,r and ALU A,n. POP AF and
    // EX AF,AF' replace F without writing flags.
    constexpr bool writes_flags = (x == 0 && ((z == 1 && q == 1) || z == 4 || z == 5 || z == 7)) ||
                                  x == 2 || (x == 3 && z == 6);
    auto& s = cpu_state;
    if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 0) {
                r.budget -= 5;  // NOP
            } else if constexpr (y == 1) {
                std::swap(s.af, s.af_alt);
                r.budget -= 5;
            } else if constexpr (y == 2) {  // DJNZ
                const int8_t d = static_cast<int8_t>(fetch_byte(r));
                const uint8_t b = static_cast<uint8_t>((s.bc >> 8) - 1);
                set_high(s.bc, b);
                if (b) {
                    r.set_pc(r.pc() + d);
                    set_memptr<C>(r.pc());
                    r.budget -= 14;
                } else {
                    r.budget -= 9;
                }
            } else {  // JR and JR cc
                const int8_t d = static_cast<int8_t>(fetch_byte(r));
                bool taken = true;
                if constexpr (y >= 4) taken = condition<y - 4>();
                if (taken) {
                    r.set_pc(r.pc() + d);
                    set_memptr<C>(r.pc());
                    r.budget -= 13;
                } else {
                    r.budget -= 8;
                }
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) {  // LD rr,nn
                pair_reg<p, M>() = fetch_word(r);
                r.budget -= 11 + prefix_cost<M>;
            } else {  // ADD HL,rr
                uint16_t& hl = hl_pair<M>();
                const unsigned o = pair_reg<p, M>();
                const unsigned full = hl + o;
                const unsigned t = (hl ^ o ^ full) >> 8;
                set_memptr<C>(hl + 1);
                hl = static_cast<uint16_t>(full);
                set_f((reg_f() & (flag_s | flag_z | flag_pv)) | (t & flag_h) | (full >> 16) |
                      xy_table[hl >> 8]);
                r.budget -= 12 + prefix_cost<M>;
            }
        } else if constexpr (z == 2) {
            if constexpr (p == 0 || p == 1) {
                const uint16_t address = p == 0 ? s.bc : s.de;
                if constexpr (q == 0) {
                    store_byte(r, address, reg_a());
                    set_memptr_after_store<C>(address);
                } else {
                    set_a(read_byte(address));
                    set_memptr<C>(address + 1);
                }
                r.budget -= 8;
            } else if constexpr (p == 2) {
                const uint16_t address = fetch_word(r);
                if constexpr (q == 0) store_word(r, address, hl_pair<M>());
                else hl_pair<M>() = read_word(address);
                set_memptr<C>(address + 1);
                r.budget -= 17 + prefix_cost<M>;
            } else {
                const uint16_t address = fetch_word(r);
                if constexpr (q == 0) {
                    store_byte(r, address, reg_a());
                    set_memptr_after_store<C>(address);
                } else {
                    set_a(read_byte(address));
                    set_memptr<C>(address + 1);
                }
                r.budget -= 14;
            }
        } else if constexpr (z == 3) {  // INC rr, DEC rr
            uint16_t& rr = pair_reg<p, M>();
            rr = static_cast<uint16_t>(q == 0 ? rr + 1 : rr - 1);
            r.budget -= 7 + prefix_cost<M>;
        } else if constexpr (z == 4 || z == 5) {  // INC r, DEC r
            if constexpr (y == 6) {
                const uint16_t address = operand_address<M, C>(r);
                const uint8_t v = read_byte(address);
                store_byte(r, address, z == 4 ? inc8(v) : dec8(v));
                r.budget -= 12 + prefix_cost<M> + displacement_cost<M>;
            } else {
                const uint8_t v = get_reg<y, M>();
                set_reg<y, M>(z == 4 ? inc8(v) : dec8(v));
                r.budget -= 5 + prefix_cost<M>;
            }
        } else if constexpr (z == 6) {  // LD r,n
            if constexpr (y == 6) {
                // LD (IX+d),n reads d and n in the time the others spend on d alone.
                const uint16_t address = operand_address<M, C>(r);
                store_byte(r, address, fetch_byte(r));
                r.budget -= 11 + prefix_cost<M> + (M == use_hl ? 0 : 5);
            } else {
                set_reg<y, M>(fetch_byte(r));
                r.budget -= 8 + prefix_cost<M>;
            }
        } else {  // accumulator and flag operations
            const uint8_t a = reg_a();
            const uint8_t f = reg_f();
            constexpr uint8_t keep = flag_s | flag_z | flag_pv;
            if constexpr (y == 0) {
                const uint8_t result = static_cast<uint8_t>((a << 1) | (a >> 7));
                set_af(result, (f & keep) | (a >> 7) | xy_table[result]);
            } else if constexpr (y == 1) {
                const uint8_t result = static_cast<uint8_t>((a >> 1) | (a << 7));
                set_af(result, (f & keep) | (a & 1) | xy_table[result]);
            } else if constexpr (y == 2) {
                const uint8_t result = static_cast<uint8_t>((a << 1) | (f & flag_c));
                set_af(result, (f & keep) | (a >> 7) | xy_table[result]);
            } else if constexpr (y == 3) {
                const uint8_t result = static_cast<uint8_t>((a >> 1) | (f << 7));
                set_af(result, (f & keep) | (a & 1) | xy_table[result]);
            } else if constexpr (y == 4) {
                s.af = daa_table[(f & (flag_c | flag_n)) | ((f >> 2) & 4)][a];
            } else if constexpr (y == 5) {
                const uint8_t result = static_cast<uint8_t>(~a);
                set_af(result, (f & (keep | flag_c)) | cpl_table[result]);
            } else {
                // SCF, CCF: bits 5 and 3 from A, on the NMOS chip from (Q XOR F) OR A: A alone
                // right after an instruction that wrote the flags, A OR F after any other.
                uint8_t xy = xy_table[a];
                if constexpr (C == chip) xy = xy_table[((s.q_is_f ? f : 0) ^ f) | a];
                if constexpr (y == 6) set_f((f & keep) | flag_c | xy);
                else set_f((f & keep) | ((f & flag_c) << 4) | ((f & flag_c) ^ flag_c) | xy);
            }
            r.budget -= 5;
        }
    } else if constexpr (x == 1) {
        if constexpr (Op == 0x76) {
            // pc stays past the HALT, in both models: that is the address an interrupt pushes,
            // and the chip's halted M1 cycles read there without moving its PC.
            s.halted = 1;
            r.budget -= 5;
            stop_now(r);
        } else if constexpr (y == 6) {  // LD (HL),r: with an index, r is the real H or L
            const uint16_t address = operand_address<M, C>(r);
            store_byte(r, address, get_reg<z>());
            r.budget -= 8 + prefix_cost<M> + displacement_cost<M>;
        } else if constexpr (z == 6) {
            set_reg<y>(read_byte(operand_address<M, C>(r)));
            r.budget -= 8 + prefix_cost<M> + displacement_cost<M>;
        } else {
            set_reg<y, M>(get_reg<z, M>());
            r.budget -= 5 + prefix_cost<M>;
        }
    } else if constexpr (x == 2) {  // ALU A,r
        if constexpr (z == 6) {
            alu<y>(read_byte(operand_address<M, C>(r)));
            r.budget -= 8 + prefix_cost<M> + displacement_cost<M>;
        } else {
            alu<y>(get_reg<z, M>());
            r.budget -= 5 + prefix_cost<M>;
        }
    } else {
        if constexpr (z == 0) {  // RET cc
            if (condition<y>()) {
                r.set_pc(pop());
                set_memptr<C>(r.pc());
                r.budget -= 12;
            } else {
                r.budget -= 6;
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) {  // POP
                const uint16_t v = pop();
                if constexpr (p == 3) s.af = v;
                else pair_reg<p, M>() = v;
                r.budget -= 11 + prefix_cost<M>;
            } else if constexpr (p == 0) {
                r.set_pc(pop());
                set_memptr<C>(r.pc());
                r.budget -= 11;
            } else if constexpr (p == 1) {
                std::swap(s.bc, s.bc_alt);
                std::swap(s.de, s.de_alt);
                std::swap(s.hl, s.hl_alt);
                r.budget -= 5;
            } else if constexpr (p == 2) {
                r.set_pc(hl_pair<M>());
                r.budget -= 5 + prefix_cost<M>;
            } else {
                s.sp = hl_pair<M>();
                r.budget -= 7 + prefix_cost<M>;
            }
        } else if constexpr (z == 2) {  // JP cc,nn
            const uint16_t target = fetch_word(r);
            if (condition<y>()) r.set_pc(target);
            set_memptr<C>(target);
            r.budget -= 11;
        } else if constexpr (z == 3) {
            if constexpr (y == 0) {
                r.set_pc(fetch_word(r));
                set_memptr<C>(r.pc());
                r.budget -= 11;
            } else if constexpr (y == 2) {
                const uint8_t port = fetch_byte(r);
                port_out(r, port, reg_a());
                set_memptr_after_store<C>(port);
                r.budget -= 12;
            } else if constexpr (y == 3) {
                const uint8_t port = fetch_byte(r);
                set_memptr<C>(((reg_a() << 8) | port) + 1);
                set_a(port_in(port));
                r.budget -= 12;
            } else if constexpr (y == 4) {  // EX (SP),HL
                uint16_t& hl = hl_pair<M>();
                const uint16_t v = read_word(s.sp);
                write_word(s.sp, hl);
                hl = v;
                set_memptr<C>(v);
                r.budget -= 20 + prefix_cost<M>;
            } else if constexpr (y == 5) {
                std::swap(s.de, s.hl);
                r.budget -= 5;
            } else if constexpr (y == 6) {
                s.interrupts_enabled = 0;
                if constexpr (C == chip) s.iff2_differs = 0;
                r.budget -= 5;
            } else if constexpr (y == 7) {
                s.interrupts_enabled = 1;
                if constexpr (C == chip) s.iff2_differs = 0;
                s.after_ei = 1;
                r.budget -= 5;
                stop_after_next_instruction(r);
            }
        } else if constexpr (z == 4) {  // CALL cc,nn
            const uint16_t target = fetch_word(r);
            set_memptr<C>(target);
            if (condition<y>()) {
                push(r.pc());
                r.set_pc(target);
                r.budget -= 18;
            } else {
                r.budget -= 11;
            }
        } else if constexpr (z == 5) {
            if constexpr (q == 0) {  // PUSH
                if constexpr (p == 3) push(s.af);
                else push(pair_reg<p, M>());
                r.budget -= 12 + prefix_cost<M>;
            } else {  // CALL nn (the prefixes are separate handlers)
                const uint16_t target = fetch_word(r);
                set_memptr<C>(target);
                push(r.pc());
                r.set_pc(target);
                r.budget -= 18;
            }
        } else if constexpr (z == 6) {
            alu<y>(fetch_byte(r));
            r.budget -= 8;
        } else {  // RST
            push(r.pc());
            r.set_pc(y * 8);
            set_memptr<C>(y * 8);
            r.budget -= 12;
        }
    }
    set_q<C>(writes_flags);
    return r;
}

// A prefix reads the next opcode as a second fetch and lets that table's handler charge the
// whole instruction.
template <const std::array<handler, 256>& Table>
Run prefix(Run r) {
    const uint8_t op = fetch_byte(r);
    r.count_fetch();
    return Table[op](r);
}

// DD or FD before a byte without indexed meaning: a one-byte no-operation. The byte after it is
// left to run as the next instruction, and its fetch is counted then.
template <CpuModel C>
Run lone_prefix(Run r) {
    set_q<C>(false);
    r.set_pc(r.pc() - 1);
    r.set_count(r.count() - 1);
    r.budget -= 5;
    return r;
}

// DD CB d op / FD CB d op: d comes before the final opcode byte, which the `spec` model counts as
// an opcode fetch and the chip reads as an operand.
template <int M, CpuModel C>
Run indexed_bit_prefix(Run r) {
    const uint16_t address = operand_address<M, C>(r);
    const uint8_t op = fetch_byte(r);
    if constexpr (C == spec) r.count_fetch();
    if constexpr (M == use_ix) return ddcb_table<C>[op](r, address);
    else return fdcb_table<C>[op](r, address);
}

// Opcodes in which DD/FD changes something: those naming H, L, (HL) or HL, except EX DE,HL,
// and HALT (whose code 6 is not a memory operand).
constexpr bool has_index_meaning(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    const auto hl_code = [](int r) { return r == 4 || r == 5 || r == 6; };
    switch (x) {
        case 0:
            if (z == 1) return q == 1 || p == 2;
            if (z == 2 || z == 3) return p == 2;
            if (z >= 4 && z <= 6) return hl_code(y);
            return false;
        case 1: return op != 0x76 && (hl_code(y) || hl_code(z));
        case 2: return hl_code(z);
        default:
            return op == 0xCB || op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9;
    }
}

template <int M, CpuModel C, size_t... Op>
constexpr std::array<handler, 256> make_op_table(std::index_sequence<Op...>) {
    std::array<handler, 256> t{};
    if constexpr (M == use_hl) {
        t = {&op_main<static_cast<uint8_t>(Op), use_hl, C>...};
        t[0xCB] = &prefix<cb_table<C>>;
        t[0xDD] = &prefix<dd_table<C>>;
        t[0xED] = &prefix<ed_table<C>>;
        t[0xFD] = &prefix<fd_table<C>>;
    } else {
        t = {(has_index_meaning(Op) ? &op_main<static_cast<uint8_t>(Op), M, C>
                                    : &lone_prefix<C>)...};
        t[0xCB] = &indexed_bit_prefix<M, C>;
    }
    return t;
}

// The unprefixed table (M = use_hl) or the DD or FD table of model C.
template <int M, CpuModel C>
constexpr std::array<handler, 256> make_table() {
    return make_op_table<M, C>(std::make_index_sequence<256>());
}

}  // namespace

}  // namespace kelvo::z80
