// Block instructions: LDIR/LDDR/CPIR/CPDR/OTIR repeat through pc one step per dispatch;
// INIR/INDR/OTDR move the whole block in one dispatch.
#include <gtest/gtest.h>

#include <vector>

#include "z80_fixture.h"

namespace kelvo {
namespace {

std::vector<uint8_t> port_writes;
uint8_t next_input = 0;

void record_out(uint8_t value) {
    cpu_state.io_byte = value;
    port_writes.push_back(value);
}
uint8_t counting_in() {
    cpu_state.io_byte = next_input++;
    return cpu_state.io_byte;
}

void block_machine(std::initializer_list<uint8_t> code) {
    test::flat_ram_machine();
    port_writes.clear();
    next_input = 0x40;
    port_out_table[0x98] = record_out;
    port_in_table[0x98] = counting_in;
    test::poke(0x0100, code);
    cpu_state.pc = 0x0100;
}

// Runs dispatches until pc leaves the instruction at 0x0100; returns the T-states of each.
std::vector<int> dispatches() {
    std::vector<int> costs;
    do costs.push_back(test::step_cost());
    while (cpu_state.pc == 0x0100 && costs.size() < 70000);
    return costs;
}

TEST(Z80Block, InputAndOutputRepeats) {
    struct Case {
        const char* name;
        uint8_t opcode;
        std::vector<int> expect_costs;
        uint16_t expect_hl;
    };
    // clang-format off
    const Case cases[] = {
        {"INIR: one dispatch of three steps", 0xB2, {54}, 0x8003},
        {"INDR: one dispatch of three steps", 0xBA, {54}, 0x7FFD},
        {"OTIR: three dispatches through pc", 0xB3, {23, 23, 18}, 0x8003},
        {"OTDR: one dispatch of three steps", 0xBB, {54}, 0x7FFD},
    };
    // clang-format on
    for (const Case& c : cases) {
        block_machine({0xED, c.opcode});
        test::poke(0x7FFE, {0x0A, 0x0B, 0x0C, 0x1A, 0x1B});
        cpu_state.bc = 0x0398;
        cpu_state.hl = 0x8000;
        EXPECT_EQ(dispatches(), c.expect_costs) << c.name;
        EXPECT_EQ(cpu_state.pc, 0x0102) << c.name;
        EXPECT_EQ(cpu_state.bc, 0x0098) << c.name;
        EXPECT_EQ(cpu_state.hl, c.expect_hl) << c.name;
        EXPECT_EQ(cpu_state.af & 0x40, 0x40) << c.name << ": Z once B reaches 0";
    }
    // What moved, in order: the inputs land in memory, the outputs come from it.
    block_machine({0xED, 0xB2});
    cpu_state.bc = 0x0398;
    cpu_state.hl = 0x8000;
    dispatches();
    EXPECT_EQ(ram[0x8000], 0x40);
    EXPECT_EQ(ram[0x8002], 0x42);
    block_machine({0xED, 0xBB});
    test::poke(0x7FFE, {0x0A, 0x0B, 0x0C});
    cpu_state.bc = 0x0398;
    cpu_state.hl = 0x8000;
    dispatches();
    EXPECT_EQ(port_writes, (std::vector<uint8_t>{0x0C, 0x0B, 0x0A}));
}

TEST(Z80Block, InirWithBZeroRuns256Steps) {
    block_machine({0xED, 0xB2});
    cpu_state.bc = 0x0098;
    cpu_state.hl = 0x8000;
    EXPECT_EQ(dispatches(), std::vector<int>{256 * 18});
    EXPECT_EQ(cpu_state.hl, 0x8100);
}

TEST(Z80Block, OutiFlags) {
    struct Case {
        const char* name;
        uint8_t b, c, byte;
        uint8_t expect_f;
    };
    // clang-format off
    const Case cases[] = {
        {"no carry, N from bit 7 of the byte, S Z 5 3 from B", 0x29, 0x10, 0x80, 0x2A},
        {"(C + 1) + byte past 0xFF sets H and C", 0x01, 0xFE, 0x01, 0x51},
    };
    // clang-format on
    for (const Case& k : cases) {
        block_machine({0xED, 0xA3});
        ram[0x8000] = k.byte;
        cpu_state.bc = static_cast<uint16_t>(k.b << 8 | k.c);
        cpu_state.hl = 0x8000;
        cpu_state.af = 0x00FF;
        EXPECT_EQ(test::step_cost(), 18) << k.name;
        EXPECT_EQ(cpu_state.af & 0xFF, k.expect_f) << k.name;
    }
}

TEST(Z80Block, LdirAndLddr) {
    block_machine({0xED, 0xB0});
    test::poke(0x8000, {1, 2, 3});
    cpu_state.hl = 0x8000;
    cpu_state.de = 0x9000;
    cpu_state.bc = 3;
    cpu_state.af = 0x00FF;
    EXPECT_EQ(dispatches(), (std::vector<int>{23, 23, 18}));
    EXPECT_EQ(ram[0x9000], 1);
    EXPECT_EQ(ram[0x9002], 3);
    EXPECT_EQ(cpu_state.hl, 0x8003);
    EXPECT_EQ(cpu_state.de, 0x9003);
    EXPECT_EQ(cpu_state.bc, 0);
    EXPECT_EQ(cpu_state.af & 0xFF,
              0xE1);  // S, Z, C kept; P/V clear at the end; bit 5 from n = 3 + A

    block_machine({0xED, 0xB8});
    test::poke(0x8000, {1, 2, 3});
    cpu_state.hl = 0x8002;
    cpu_state.de = 0x9002;
    cpu_state.bc = 3;
    EXPECT_EQ(dispatches().size(), 3u);
    EXPECT_EQ(ram[0x9000], 1);
    EXPECT_EQ(cpu_state.hl, 0x7FFF);
}

TEST(Z80Block, LdiFlagsFromByteAndA) {
    // n = byte + A = 0x0A: bit 3 from n bit 3, bit 5 from n bit 1.
    block_machine({0xED, 0xA0});
    ram[0x8000] = 0x08;
    cpu_state.hl = 0x8000;
    cpu_state.de = 0x9000;
    cpu_state.bc = 2;
    cpu_state.af = 0x0200;
    EXPECT_EQ(test::step_cost(), 18);
    EXPECT_EQ(cpu_state.af & 0xFF, 0x2C);
}

TEST(Z80Block, LdirWithBcZeroCopies65536Bytes) {
    block_machine({0xED, 0xB0});
    for (int i = 0; i < 256; ++i) ram[0xC000 + i] = static_cast<uint8_t>(i);
    cpu_state.hl = 0xC000;
    cpu_state.de = 0xC000;  // copying onto itself keeps the code intact
    cpu_state.bc = 0;
    const std::vector<int> costs = dispatches();
    EXPECT_EQ(costs.size(), 65536u);
    EXPECT_EQ(cpu_state.bc, 0);
    EXPECT_EQ(cpu_state.hl, 0xC000);
    EXPECT_EQ(ram[0xC0FF], 0xFF);
}

// Inside a slice the repeats run without going back through the dispatch, but the state must be
// the same as if each step had been fetched again: pc on the ED byte when the slice ends, two
// fetches and 23 T-states per repeated step.
TEST(Z80Block, RepeatsInsideASliceMatchStepping) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint16_t bc;
        int32_t expect_balance;
        uint32_t expect_fetches;
        uint16_t expect_pc, expect_bc;
    };
    // 124 T-states: five repeated steps leave 9, the sixth overdraws to -14.
    // clang-format off
    const Case cases[] = {
        {"LDIR ends the slice on its ED byte", 0xB0, 100, -14, 12, 0x0100, 94},
        {"LDIR finishing within the slice goes on after it", 0xB0, 3, 124 - 23 - 23 - 18 - 12 * 5, 6 + 12,
         0x0102 + 12, 0},
        {"CPIR ends the slice on its ED byte", 0xB1, 100, -14, 12, 0x0100, 94},
        {"OTIR ends the slice on its ED byte", 0xB3, 0x6498, -14, 12, 0x0100, 0x5E98},
    };
    // clang-format on
    for (const Case& c : cases) {
        block_machine({0xED, c.opcode});
        cpu_state.hl = 0x8000;
        cpu_state.de = 0x9000;
        cpu_state.bc = c.bc;
        cpu_state.af = 0x5500;  // CPIR looks for 0x55 in zeros: never found
        run_slice();
        EXPECT_EQ(cpu_state.cycle_balance, c.expect_balance) << c.name;
        EXPECT_EQ(cpu_state.instruction_count, c.expect_fetches) << c.name;
        EXPECT_EQ(cpu_state.pc, c.expect_pc) << c.name;
        EXPECT_EQ(cpu_state.bc, c.expect_bc) << c.name;
    }
}

TEST(Z80Block, LdirThatOverwritesItselfIsFetchedAgain) {
    // The first step writes 0x00 over the ED byte: the slice then runs a NOP there, not LDIR.
    block_machine({0xED, 0xB0});
    cpu_state.hl = 0x8000;
    cpu_state.de = 0x0100;
    cpu_state.bc = 3;
    cpu_state.breakpoint = 0x0102;
    run_slice();
    EXPECT_EQ(ram[0x0100], 0x00);
    EXPECT_EQ(cpu_state.bc, 2);
    EXPECT_EQ(cpu_state.de, 0x0101);
    EXPECT_EQ(cpu_state.instruction_count, 2u + 2u);  // LDIR once, then NOP and OR B (0xB0)
    EXPECT_EQ(cpu_state.breakpoint_hit, 1u);
}

TEST(Z80Block, CompareRepeats) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint16_t hl, bc;
        uint8_t a;
        size_t expect_dispatches;
        uint16_t expect_hl, expect_bc;
        uint8_t expect_zero, expect_pv;
    };
    // Memory from 0x8000: 10 20 30 40.
    // clang-format off
    const Case cases[] = {
        {"CPIR finds A early: Z, P/V tells bc is left", 0xB1, 0x8000, 4, 0x20, 2, 0x8002, 2, 0x40, 0x04},
        {"CPIR finds A at the last byte: Z, P/V clear", 0xB1, 0x8000, 2, 0x20, 2, 0x8002, 0, 0x40, 0x00},
        {"CPIR runs out: Z and P/V clear", 0xB1, 0x8000, 4, 0x55, 4, 0x8004, 0, 0x00, 0x00},
        {"CPDR finds A going down", 0xB9, 0x8003, 4, 0x20, 3, 0x8000, 1, 0x40, 0x04},
    };
    // clang-format on
    for (const Case& c : cases) {
        block_machine({0xED, c.opcode});
        test::poke(0x8000, {0x10, 0x20, 0x30, 0x40});
        cpu_state.hl = c.hl;
        cpu_state.bc = c.bc;
        cpu_state.af = static_cast<uint16_t>(c.a << 8 | 0x01);
        EXPECT_EQ(dispatches().size(), c.expect_dispatches) << c.name;
        EXPECT_EQ(cpu_state.hl, c.expect_hl) << c.name;
        EXPECT_EQ(cpu_state.bc, c.expect_bc) << c.name;
        EXPECT_EQ(cpu_state.af & 0x40, c.expect_zero) << c.name;
        EXPECT_EQ(cpu_state.af & 0x04, c.expect_pv) << c.name;
        EXPECT_EQ(cpu_state.af & 0x03, 0x03) << c.name << ": N set, C kept";
    }
}

}  // namespace
}  // namespace kelvo
