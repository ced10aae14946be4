// The chip model's departures from the `spec` model, each case from the published descriptions of
// the NMOS Z80's undocumented behaviour: the internal address register (MEMPTR) and the bits 5
// and 3 that BIT n,(HL) and BIT n,(IX+d) show of it, the block I/O flags, the repeating block
// I/O instructions, IFF2 apart from IFF1, SCF/CCF bits 5 and 3 with the Q latch, DD CB timing
// and ED 4E.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "z80_fixture.h"

namespace kelvo {
namespace {

constexpr uint16_t origin = 0x0100;

enum class Field {
    f,
    a,
    b,
    bc,
    hl,
    pc,
    sp,
    stack_top,
    halted,
    memptr,
    iff1,
    iff2,
    mode,
    r,
    t_states
};

const char* field_name(Field field) {
    switch (field) {
        case Field::f: return "F";
        case Field::a: return "A";
        case Field::b: return "B";
        case Field::bc: return "BC";
        case Field::hl: return "HL";
        case Field::pc: return "PC";
        case Field::sp: return "SP";
        case Field::stack_top: return "(SP)";
        case Field::halted: return "halted";
        case Field::memptr: return "MEMPTR";
        case Field::iff1: return "IFF1";
        case Field::iff2: return "IFF2";
        case Field::mode: return "IM";
        case Field::r: return "R";
        case Field::t_states: return "T-states";
    }
    return "?";
}

unsigned field_value(Field field, int t_states) {
    const CpuState& s = cpu_state;
    switch (field) {
        case Field::f: return s.af & 0xFF;
        case Field::a: return s.af >> 8;
        case Field::b: return s.bc >> 8;
        case Field::bc: return s.bc;
        case Field::hl: return s.hl;
        case Field::pc: return s.pc;
        case Field::sp: return s.sp;
        case Field::stack_top: return read_word(s.sp);
        case Field::halted: return s.halted;
        case Field::memptr: return s.memptr;
        case Field::iff1: return s.interrupts_enabled;
        case Field::iff2: return iff2(s) ? 1 : 0;
        case Field::mode: return s.interrupt_mode;
        case Field::r: return s.instruction_count & 0x7F;
        case Field::t_states: return static_cast<unsigned>(t_states);
    }
    return 0;
}

struct Case {
    const char* name;
    std::vector<uint8_t> code;  // at 0x0100
    int steps;                  // dispatches to run
    std::function<void()> setup;
    std::vector<std::pair<Field, unsigned>> expect;
};

void set_iffs(bool iff1, bool iff2) {
    cpu_state.interrupts_enabled = iff1;
    cpu_state.iff2_differs = iff1 != iff2;
}

TEST(Z80Chip, UndocumentedBehaviour) {
    using enum Field;
    auto& s = cpu_state;
    // clang-format off
    const Case cases[] = {
        // MEMPTR rules, read back through BIT n,(HL), whose bits 5 and 3 are MEMPTR's bits 13 and 11.
        {"LD A,(nn) leaves nn + 1; BIT shows its high byte", {0x3A, 0xFF, 0x27, 0xCB, 0x46}, 2,
         [&] { s.hl = 0x8000; },
         {{memptr, 0x2800}, {f, 0x54 | 0x28}}},
        {"LD (nn),A leaves A and the low byte of nn + 1", {0x32, 0xFF, 0x40}, 1,
         [&] { s.af = 0x1200; }, {{memptr, 0x1200}}},
        {"LD (BC),A likewise", {0x02}, 1, [&] { s.af = 0xAB00; s.bc = 0x8034; }, {{memptr, 0xAB35}}},
        {"LD A,(DE) leaves DE + 1", {0x1A}, 1, [&] { s.de = 0x80FF; }, {{memptr, 0x8100}}},
        {"IN A,(n) leaves A x 256 + n + 1", {0xDB, 0xFF}, 1, [&] { s.af = 0x1200; },
         {{memptr, 0x1300}, {a, 0xFF}}},
        {"OUT (n),A leaves A and the low byte of n + 1", {0xD3, 0xFF}, 1, [&] { s.af = 0x5600; },
         {{memptr, 0x5600}}},
        {"IN r,(C) leaves BC + 1", {0xED, 0x78}, 1, [&] { s.bc = 0x12FF; }, {{memptr, 0x1300}}},
        {"OUT (C),r leaves BC + 1", {0xED, 0x41}, 1, [&] { s.bc = 0x20FE; }, {{memptr, 0x20FF}}},
        {"ADD HL,BC leaves HL + 1 before the addition", {0x09}, 1,
         [&] { s.hl = 0x3FFF; s.bc = 0x0101; }, {{memptr, 0x4000}, {hl, 0x4100}}},
        {"SBC HL,DE likewise", {0xED, 0x52}, 1, [&] { s.hl = 0x7000; s.de = 1; },
         {{memptr, 0x7001}}},
        {"LD HL,(nn) from ED leaves nn + 1", {0xED, 0x6B, 0x00, 0x90}, 1, [] {},
         {{memptr, 0x9001}}},
        {"JP nn leaves nn", {0xC3, 0x34, 0x12}, 1, [] {}, {{memptr, 0x1234}, {pc, 0x1234}}},
        {"JP cc,nn not taken leaves nn too", {0xCA, 0x34, 0x12}, 1, [&] { s.af = 0; },
         {{memptr, 0x1234}, {pc, origin + 3}}},
        {"CALL cc,nn not taken leaves nn", {0xCC, 0x78, 0x56}, 1, [&] { s.af = 0; },
         {{memptr, 0x5678}, {pc, origin + 3}}},
        {"JR taken leaves the target", {0x18, 0x10}, 1, [] {}, {{memptr, origin + 0x12}}},
        {"JR not taken leaves MEMPTR alone", {0x28, 0x10}, 1, [&] { s.af = 0; s.memptr = 0x4242; },
         {{memptr, 0x4242}}},
        {"RET leaves the address popped", {0xC9}, 1,
         [&] { s.sp = 0x9000; test::poke(0x9000, {0xCD, 0xAB}); }, {{memptr, 0xABCD}}},
        {"RST 38h leaves 0038h", {0xFF}, 1, [&] { s.sp = 0x9000; }, {{memptr, 0x0038}}},
        {"EX (SP),HL leaves the new HL", {0xE3}, 1,
         [&] { s.sp = 0x9000; test::poke(0x9000, {0x22, 0x11}); }, {{memptr, 0x1122}}},
        {"RLD leaves HL + 1", {0xED, 0x6F}, 1, [&] { s.hl = 0x90FF; }, {{memptr, 0x9100}}},
        {"LD r,(IX+d) leaves IX + d", {0xDD, 0x7E, 0xFE}, 1, [&] { s.ix = 0x2001; },
         {{memptr, 0x1FFF}}},
        {"CPI adds one to MEMPTR, CPD takes one", {0xED, 0xA1, 0xED, 0xA9, 0xED, 0xA9}, 3,
         [&] { s.memptr = 0x1000; s.bc = 5; }, {{memptr, 0x0FFF}}},
        {"a repeating LDIR step leaves the ED byte's address + 1", {0xED, 0xB0}, 1,
         [&] { s.bc = 2; s.hl = 0x8000; s.de = 0x9000; },
         {{memptr, origin + 1}, {pc, origin}, {t_states, 23}}},
        {"the last LDIR step leaves MEMPTR alone", {0xED, 0xB0}, 1,
         [&] { s.bc = 1; s.hl = 0x8000; s.de = 0x9000; s.memptr = 0x4242; },
         {{memptr, 0x4242}, {pc, origin + 2}, {t_states, 18}}},
        {"DJNZ not taken, then BIT 7,(HL) shows the JR's target", {0x18, 0x00, 0x10, 0x00, 0xCB, 0x7E}, 3,
         [&] { s.bc = 0x0100; s.hl = 0x8000; },
         {{memptr, origin + 2}, {f, 0x54}}},

        // BIT n,(IX+d): bits 5 and 3 from the high byte of IX + d. DD CB costs the chip's 20 and 23
        // plus two wait states, and counts two opcode fetches.
        {"BIT 0,(IX+d) with IX + d = 2800h", {0xDD, 0xCB, 0x00, 0x46}, 1,
         [&] { s.ix = 0x2800; s.af = 0x0001; },
         {{f, 0x54 | 0x28 | 0x01}, {memptr, 0x2800}, {t_states, 22}, {r, 2}}},
        {"RLC (IX+d) costs 25", {0xFD, 0xCB, 0x05, 0x06}, 1, [&] { s.iy = 0x1000; },
         {{t_states, 25}, {r, 2}, {memptr, 0x1005}}},

        // Block I/O flags: k = byte + (C + 1) for INI, + (C - 1) for IND, + L after the step for
        // OUTI/OUTD; H and C = k > 255, N = bit 7 of the byte, P/V = parity of (k AND 7) XOR B,
        // S, Z, 5, 3 from B. The unwired port gives FFh.
        {"INI with B = 1, C = 10h: k = 110h", {0xED, 0xA2}, 1,
         [&] { s.bc = 0x0110; s.hl = 0x8000; },
         {{f, 0x40 | 0x10 | 0x04 | 0x02 | 0x01}, {bc, 0x0010}, {hl, 0x8001}, {memptr, 0x0111}}},
        {"IND with C = 00h: k = FFh + FFh", {0xED, 0xAA}, 1,
         [&] { s.bc = 0x2A00; s.hl = 0x8000; },
         {{f, 0x28 | 0x10 | 0x02 | 0x01}, {hl, 0x7FFF}, {memptr, 0x29FF}}},
        {"OUTI with the byte 80h and L = F1h after", {0xED, 0xA3}, 1,
         [&] { s.bc = 0x0220; s.hl = 0x40F0; test::poke(0x40F0, {0x80}); },
         {{f, 0x02 | 0x10 | 0x01 | 0x04}, {b, 1}, {memptr, 0x0121}}},
        {"OUTD with the byte 01h and L = 00h after", {0xED, 0xAB}, 1,
         [&] { s.bc = 0x0930; s.hl = 0x4001; test::poke(0x4001, {0x01}); },
         {{f, 0x08 | 0x04}, {b, 8}, {memptr, 0x082F}}},
        // The repeating forms run one step per dispatch, going back to the ED byte while B is not 0.
        {"INIR with B = 3: three dispatches of 23, 23 and 18", {0xED, 0xB2}, 3,
         [&] { s.bc = 0x0398; s.hl = 0x8000; },
         {{t_states, 64}, {pc, origin + 2}, {b, 0}, {hl, 0x8003}}},
        {"OTDR's first step goes back to the ED byte", {0xED, 0xBB}, 1,
         [&] { s.bc = 0x0298; s.hl = 0x8000; }, {{t_states, 23}, {pc, origin}, {b, 1}}},
        {"INDR's first step goes back to the ED byte", {0xED, 0xBA}, 1,
         [&] { s.bc = 0x0298; s.hl = 0x8000; }, {{t_states, 23}, {pc, origin}, {hl, 0x7FFF}}},

        // IFF2 apart from IFF1.
        {"RETN copies IFF2 into IFF1", {0xED, 0x45}, 1, [&] { s.sp = 0x9000; set_iffs(false, true); },
         {{iff1, 1}, {iff2, 1}}},
        {"RETI copies it too", {0xED, 0x4D}, 1, [&] { s.sp = 0x9000; set_iffs(true, false); },
         {{iff1, 0}, {iff2, 0}}},
        {"LD A,I copies IFF2 into P/V", {0xED, 0x57}, 1, [&] { s.i_register = 0x80; set_iffs(true, false); },
         {{f, 0x80}}},
        {"LD A,R with IFF2 alone set", {0xED, 0x5F}, 1, [&] { set_iffs(false, true); },
         {{f, 0x04}, {a, 0x02}}},
        {"DI clears both, EI sets both", {0xF3, 0xED, 0x57, 0xFB}, 3, [&] { set_iffs(false, true); },
         {{f, 0x40}, {iff1, 1}, {iff2, 1}}},

        // SCF and CCF: bits 5 and 3 from (Q XOR F) OR A, where the Q latch holds F after an
        // instruction that wrote the flags and 0 after any other: A alone, or A OR F. A record
        // at program start has Q = 0.
        {"SCF with A = 20h, F = 08h", {0x37}, 1, [&] { s.af = 0x2008; }, {{f, 0x29}}},
        {"CCF with A = 08h, F = 21h", {0x3F}, 1, [&] { s.af = 0x0821; }, {{f, 0x38}}},
        {"SCF without bits 5 and 3 in A or F keeps S, Z and P/V", {0x37}, 1, [&] { s.af = 0xD7D6; }, {{f, 0xC5}}},
        {"SCF right after ADD HL,BC: from A alone", {0x09, 0x37}, 2,
         [&] { s.af = 0; s.hl = 0x2000; s.bc = 0x0800; }, {{f, 0x01}}},
        {"SCF after POP AF: from A OR F", {0xF1, 0x37}, 2,
         [&] { s.sp = 0x9000; test::poke(0x9000, {0x28, 0x00}); }, {{f, 0x29}}},
        {"SCF after LD A,n: from A OR F", {0x3E, 0x00, 0x37}, 2, [&] { s.af = 0xFF28; }, {{f, 0x29}}},
        {"CCF right after INC B: from A alone", {0x04, 0x3F}, 2,
         [&] { s.af = 0x0001; s.bc = 0x2700; }, {{f, 0x10}}},
        {"CCF after POP AF: from A OR F", {0xF1, 0x3F}, 2,
         [&] { s.sp = 0x9000; test::poke(0x9000, {0x29, 0x00}); }, {{f, 0x38}}},
        {"CCF after EX AF,AF': from A OR F", {0x04, 0x08, 0x3F}, 3,
         [&] { s.af = 0; s.af_alt = 0x0029; s.bc = 0x2700; }, {{f, 0x38}}},
        {"SCF right after an accepted interrupt: from A OR F", {0xFB, 0x04}, 3,
         [&] {
             s.af = 0; s.bc = 0x2700; s.sp = 0x9000;
             test::poke(0x0038, {0x37});
             interrupt_line = [] { return true; };
         },
         {{pc, 0x0039}, {f, 0x29}}},

        // HALT: the chip's PC stays on the address after it while halted M1 cycles pass (R counts
        // them), and an interrupt pushes that address.
        {"HALT, then two halted M1 cycles", {0x76}, 3, [] {},
         {{halted, 1}, {pc, origin + 1}, {r, 3}, {t_states, 15}}},
        {"EI, HALT: the interrupt ends the halt and pushes the address after the HALT", {0xFB, 0x76}, 2,
         [&] {
             s.sp = 0x9000;
             interrupt_line = [] { return true; };
         },
         {{halted, 0}, {pc, 0x0038}, {stack_top, origin + 2}, {sp, 0x8FFE}, {r, 3}}},

        {"ED 4E selects interrupt mode 0", {0xED, 0x4E}, 1, [&] { s.interrupt_mode = 2; },
         {{mode, 0}}},
        {"ED 6E too", {0xED, 0x6E}, 1, [&] { s.interrupt_mode = 1; }, {{mode, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        select_cpu_model(CpuModel::chip);
        std::copy(c.code.begin(), c.code.end(), ram + origin);
        s.pc = origin;
        c.setup();
        int t_states = 0;
        for (int i = 0; i < c.steps; ++i) t_states += test::step_cost();
        for (const auto& [field, expected] : c.expect)
            EXPECT_EQ(field_value(field, t_states), expected)
                << c.name << ": " << field_name(field) << std::hex << " is "
                << field_value(field, t_states) << ", expected " << expected;
    }
    select_cpu_model(CpuModel::spec);
}

// A slice of 124 T-states in the chip model: INIR, INDR and OTDR repeat like OTIR, five repeated
// steps leaving 9 T-states and the sixth overdrawing to -14, with pc back on the ED byte; the
// step by step run of the same ends in the same state.
TEST(Z80Chip, BlockInputAndOutputRepeatsEndTheSliceOnTheirEdByte) {
    const struct {
        const char* name;
        uint8_t opcode;
        uint16_t expect_hl;
    } cases[] = {{"INIR", 0xB2, 0x8006}, {"INDR", 0xBA, 0x7FFA}, {"OTDR", 0xBB, 0x7FFA}};
    for (const auto& c : cases) {
        CpuState sliced;
        for (const bool slice : {true, false}) {
            test::flat_ram_machine();
            select_cpu_model(CpuModel::chip);
            test::poke(0x0100, {0xED, c.opcode});
            cpu_state.pc = 0x0100;
            cpu_state.hl = 0x8000;
            cpu_state.bc = 0x6498;
            if (slice) {
                run_slice();
            } else {
                for (int step = 0; step < 6; ++step) step_instruction();
                cpu_state.cycle_balance += cpu_state.slice_length;
            }
            EXPECT_EQ(cpu_state.cycle_balance, -14) << c.name << (slice ? " slice" : " steps");
            EXPECT_EQ(cpu_state.instruction_count, 12u) << c.name;
            EXPECT_EQ(cpu_state.pc, 0x0100) << c.name;
            EXPECT_EQ(cpu_state.bc, 0x5E98) << c.name;
            EXPECT_EQ(cpu_state.hl, c.expect_hl) << c.name;
            if (slice) {
                sliced = cpu_state;
            } else {
                cpu_state.io_budget = 0;  // a step leaves its scratch; a slice clears it
                EXPECT_EQ(cpu_state, sliced) << c.name << ": steps and slice differ";
            }
        }
    }
    select_cpu_model(CpuModel::spec);
}

}  // namespace
}  // namespace kelvo
