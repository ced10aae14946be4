// Differential test against Debian's libz80ex: every opcode of every table, run from many random
// register and memory states on 64 KB of flat RAM, compared register by register (F with bits 5
// and 3), byte by byte in memory, port access by port access, and in T-states.
//
// Where the `spec` model deliberately models the processor differently, the comparison names the
// difference and masks exactly that (see `expectation_for`). The chip model is compared by
// opcode and over random programs, where MEMPTR shows through the bits 5 and 3 of the BIT n,(HL)
// instructions strewn among the others. Its differences: HALT's place of pc, and SCF/CCF after
// an instruction that leaves the flags alone, where the chip's Q latch is 0 and bits 5 and 3 come
// from A OR F (z80ex always takes A alone, as the chip does right after a flag-writing one).
#include <gtest/gtest.h>
#include <z80ex.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "z80_fixture.h"

namespace kelvo {
namespace {

constexpr int states_per_opcode = 300;

// ---- the two machines -----------------------------------------------------------------------

uint8_t oracle_memory[65536];
uint32_t oracle_fetches = 0;  // M1 cycles of the chip

// Port input is a deterministic stream per state, consumed in order by each core.
struct PortTrace {
    uint64_t seed = 0;
    uint32_t reads = 0;
    std::vector<std::pair<uint8_t, uint8_t>> writes;  // (port bits 0-7, value)
    std::vector<uint8_t> read_ports;

    uint8_t next_input(uint8_t port) {
        read_ports.push_back(port);
        uint64_t x = seed + 0x9E3779B97F4A7C15ull * ++reads;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        return static_cast<uint8_t>(x ^ (x >> 31));
    }
    void reset(uint64_t new_seed) {
        seed = new_seed;
        reads = 0;
        writes.clear();
        read_ports.clear();
    }
};
PortTrace ours_ports, oracle_ports;

Z80EX_BYTE oracle_read(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void*) {
    oracle_fetches += m1 ? 1 : 0;
    return oracle_memory[address];
}
void oracle_write(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void*) {
    oracle_memory[address] = value;
}
Z80EX_BYTE oracle_in(Z80EX_CONTEXT*, Z80EX_WORD port, void*) {
    return oracle_ports.next_input(static_cast<uint8_t>(port));
}
void oracle_out(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void*) {
    oracle_ports.writes.push_back({static_cast<uint8_t>(port), value});
}
Z80EX_BYTE oracle_interrupt_vector(Z80EX_CONTEXT*, void*) { return 0xFF; }

template <uint8_t Port>
uint8_t traced_in() {
    cpu_state.io_byte = ours_ports.next_input(Port);
    return cpu_state.io_byte;
}
template <uint8_t Port>
void traced_out(uint8_t value) {
    cpu_state.io_byte = value;
    ours_ports.writes.push_back({Port, value});
}
template <size_t... Port>
void wire_traced_ports(std::index_sequence<Port...>) {
    ((port_in_table[Port] = traced_in<Port>, port_out_table[Port] = traced_out<Port>), ...);
}

// ---- what is compared, and the deliberate differences ----------------------------------------

enum class Group { unprefixed, cb, ed, dd, fd, ddcb, fdcb };

struct GroupInfo {
    const char* name;
    Group group;
};

void PrintTo(const GroupInfo& info, std::ostream* out) { *out << info.name; }

// clang-format off
const GroupInfo groups[] = {
    {"Unprefixed", Group::unprefixed}, {"CB", Group::cb},     {"ED", Group::ed},     {"DD", Group::dd},
    {"FD", Group::fd},                 {"DDCB", Group::ddcb}, {"FDCB", Group::fdcb},
};
// clang-format on

// The prefix entries of the main table, and DD/FD CB, are exercised by the groups they lead to.
bool covered_by_another_group(Group g, uint8_t op) {
    if (g == Group::unprefixed) return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD;
    if (g == Group::dd || g == Group::fd) return op == 0xCB;
    return false;
}

struct Expectation {
    uint8_t ignored_flags = 0;  // bits of F not compared
    int extra_fetches = 0;      // R and the fetch count run ahead of the chip by this much
    bool whole_block = false;   // one dispatch of two fetches here, a loop through pc on the chip
    bool halt = false;          // pc waits past the HALT; z80ex's steps back onto it
    bool im_0_or_1 = false;     // the chip's "IM 0/1" mirror
};

constexpr uint8_t f_c = 0x01, f_n = 0x02, f_pv = 0x04, f_3 = 0x08, f_h = 0x10, f_5 = 0x20;

// SCF and CCF: after an instruction that left the flags alone (the JP that starts a chip
// comparison) the chip model's bits 5 and 3 come from A OR F; z80ex takes them from A.
bool scf_or_ccf(Group g, uint8_t op) {
    return (op == 0x37 || op == 0x3F) &&
           (g == Group::unprefixed || g == Group::dd || g == Group::fd);
}

Expectation expectation_for(Group g, uint8_t op, CpuModel model) {
    Expectation e;
    // HALT: the halted state keeps pc past the HALT, the address an interrupt pushes on both.
    // z80ex steps its pc back onto the HALT and repeats it; the chip's PC stays past it (its
    // halted M1 cycles read there without advancing), so both models keep that place.
    if (op == 0x76 && (g == Group::unprefixed || g == Group::dd || g == Group::fd)) e.halt = true;
    if (model == CpuModel::chip) {
        if (scf_or_ccf(g, op)) e.ignored_flags = f_5 | f_3;
        return e;
    }
    const bool indexed_bits = g == Group::ddcb || g == Group::fdcb;
    // BIT n,(HL) / BIT n,(IX+d): bits 5 and 3 come from the internal address latch (WZ), not modelled.
    if ((g == Group::cb && (op & 0xC7) == 0x46) || (indexed_bits && (op & 0xC0) == 0x40))
        e.ignored_flags |= f_5 | f_3;
    // DD CB d op: the fourth byte counts as an opcode fetch here (R + 3); the chip counts two.
    if (indexed_bits) e.extra_fetches = 1;
    if (g == Group::ed) {
        // INI, IND, OUTD and their repeats: F = (F AND C) OR dec_table[B]; the chip's H, P/V, N
        // and C come from the byte moved and L or C + 1.
        if (op == 0xA2 || op == 0xAA || op == 0xAB || op == 0xB2 || op == 0xBA || op == 0xBB)
            e.ignored_flags |= f_h | f_pv | f_n | f_c;
        // OUTI, OTIR: H and C from (C + 1) + byte where the chip uses L + byte; P/V clear, not a parity.
        if (op == 0xA3 || op == 0xB3) e.ignored_flags |= f_h | f_pv | f_c;
        // INIR, INDR, OTDR move the whole block in one dispatch (two fetches) at 18 T-states per
        // byte; the chip repeats through pc with two fetches and 21 T-states per byte but the last.
        if (op == 0xB2 || op == 0xBA || op == 0xBB) e.whole_block = true;
        // ED 4E is the chip's undefined "IM 0/1"; here it selects mode 1, which acts as mode 0.
        if (op == 0x4E) e.im_0_or_1 = true;
    }
    return e;
}

// ---- one state ------------------------------------------------------------------------------

struct Registers {
    uint16_t af, bc, de, hl, ix, iy, sp, pc, af_alt, bc_alt, de_alt, hl_alt;
    uint8_t i, r;
    uint32_t mode, enabled;
    // The halted state, and the chip's refusal of an interrupt right after EI.
    uint8_t halted = 0, after_ei = 0;
    uint32_t iff2 = 0;  // the chip model's; the `spec` model's equals `enabled`
    bool operator==(const Registers&) const = default;
};

Registers ours_registers() {
    const CpuState& s = cpu_state;
    return {s.af,
            s.bc,
            s.de,
            s.hl,
            s.ix,
            s.iy,
            s.sp,
            s.pc,
            s.af_alt,
            s.bc_alt,
            s.de_alt,
            s.hl_alt,
            s.i_register,
            static_cast<uint8_t>((s.instruction_count & 0x7F) | s.r_bit7),
            s.interrupt_mode,
            s.interrupts_enabled,
            s.halted,
            s.after_ei,
            iff2(s)};
}

Registers oracle_registers(Z80EX_CONTEXT* z) {
    const auto get = [z](Z80_REG_T r) { return z80ex_get_reg(z, r); };
    return {get(regAF),
            get(regBC),
            get(regDE),
            get(regHL),
            get(regIX),
            get(regIY),
            get(regSP),
            get(regPC),
            get(regAF_),
            get(regBC_),
            get(regDE_),
            get(regHL_),
            static_cast<uint8_t>(get(regI)),
            static_cast<uint8_t>((get(regR) & 0x7F) | (get(regR7) & 0x80)),
            get(regIM),
            get(regIFF1),
            static_cast<uint8_t>(z80ex_doing_halt(z)),
            static_cast<uint8_t>(get(regIFF1) && !z80ex_int_possible(z)),
            get(regIFF2)};
}

// Under `spec` the one enable flag goes into both IFF1 and IFF2, so LD A,I, LD A,R and RETN,
// which read IFF2 on the chip, see the same flag on both sides.
void load_oracle(Z80EX_CONTEXT* z, const Registers& r, CpuModel model) {
    const uint32_t iff2 = model == CpuModel::chip ? r.iff2 : r.enabled;
    // clang-format off
    const std::pair<Z80_REG_T, Z80EX_WORD> values[] = {
        {regAF, r.af},  {regBC, r.bc},   {regDE, r.de},   {regHL, r.hl},   {regIX, r.ix},
        {regIY, r.iy},  {regSP, r.sp},   {regPC, r.pc},   {regAF_, r.af_alt}, {regBC_, r.bc_alt},
        {regDE_, r.de_alt}, {regHL_, r.hl_alt}, {regI, r.i}, {regR, r.r}, {regR7, r.r},
        {regIM, static_cast<Z80EX_WORD>(r.mode)}, {regIFF1, static_cast<Z80EX_WORD>(r.enabled)},
        {regIFF2, static_cast<Z80EX_WORD>(iff2)}};
    z80ex_reset(z);  // out of a halted state and the EI delay
    for (const auto& [reg, value] : values) z80ex_set_reg(z, reg, value);
}

void load_ours(const Registers& r, CpuModel model) {
    CpuState& s = cpu_state;
    s.iff2_differs = model == CpuModel::chip && r.iff2 != r.enabled;
    s.af = r.af, s.bc = r.bc, s.de = r.de, s.hl = r.hl, s.ix = r.ix, s.iy = r.iy, s.sp = r.sp, s.pc = r.pc;
    s.af_alt = r.af_alt, s.bc_alt = r.bc_alt, s.de_alt = r.de_alt, s.hl_alt = r.hl_alt;
    s.i_register = r.i;
    s.instruction_count = r.r;
    s.r_bit7 = r.r & 0x80;
    s.interrupt_mode = r.mode;
    s.interrupts_enabled = r.enabled;
    s.halted = r.halted;
    s.after_ei = r.after_ei;
}

std::string describe(const Registers& r) {
    std::ostringstream o;
    o << std::hex << "AF=" << r.af << " BC=" << r.bc << " DE=" << r.de << " HL=" << r.hl << " IX=" << r.ix
      << " IY=" << r.iy << " SP=" << r.sp << " PC=" << r.pc << " AF'=" << r.af_alt << " BC'=" << r.bc_alt
      << " DE'=" << r.de_alt << " HL'=" << r.hl_alt << " I=" << int(r.i) << " R=" << int(r.r)
      << " IM=" << r.mode << " IE=" << r.enabled << " halted=" << int(r.halted)
      << " after EI=" << int(r.after_ei) << " IFF2=" << r.iff2;
    return o.str();
}

// The bytes of the instruction under test; the rest of memory stays random.
std::vector<uint8_t> instruction_bytes(Group g, uint8_t op, std::mt19937_64& rng) {
    const auto rnd = [&rng] { return static_cast<uint8_t>(rng()); };
    switch (g) {
        case Group::unprefixed: return {op, rnd(), rnd(), rnd()};
        case Group::cb: return {0xCB, op, rnd(), rnd()};
        case Group::ed: return {0xED, op, rnd(), rnd()};
        case Group::dd:
        case Group::fd: {
            const uint8_t prefix = g == Group::dd ? 0xDD : 0xFD;
            // A second prefix makes the first a lone one; give the second a definite instruction.
            if (op == 0xDD || op == 0xFD) return {prefix, op, 0x21, rnd(), rnd()};
            if (op == 0xED) return {prefix, op, 0x4B, rnd(), rnd()};
            return {prefix, op, rnd(), rnd()};
        }
        case Group::ddcb: return {0xDD, 0xCB, rnd(), op};
        case Group::fdcb: return {0xFD, 0xCB, rnd(), op};
    }
    return {};
}

class Z80Oracle : public ::testing::Test {
protected:
    void SetUp() override {
        test::flat_ram_machine();
        wire_traced_ports(std::make_index_sequence<256>());
        z = z80ex_create(oracle_read, nullptr, oracle_write, nullptr, oracle_in, nullptr, oracle_out, nullptr,
                         oracle_interrupt_vector, nullptr);
        ASSERT_NE(z, nullptr);
        std::mt19937_64 fill(12345);
        for (auto& b : ram) b = static_cast<uint8_t>(fill());
        std::memcpy(oracle_memory, ram, sizeof(ram));
    }
    void TearDown() override {
        z80ex_destroy(z);
        select_cpu_model(CpuModel::spec);
    }
    void use_model(CpuModel m) {
        model = m;
        select_cpu_model(m);
    }

    // Runs one instruction on both from a random state; returns a description of the first
    // difference, or an empty string.
    std::string compare_random(Group g, uint8_t op, std::mt19937_64& rng);
    // The same from a given state, with `code` placed at its pc. The 64 KB memory comparison
    // can be left out for instructions whose memory effects the table test already covers.
    std::string compare_from(Group g, uint8_t op, const Registers& start, const std::vector<uint8_t>& code,
                             uint64_t port_seed, bool compare_memory = true);

    void interrupt_acceptance_in_each_mode();
    void interrupt_line_at_every_boundary();

    Z80EX_CONTEXT* z = nullptr;
    CpuModel model = CpuModel::spec;
};

Registers random_registers(std::mt19937_64& rng, CpuModel model) {
    const auto rnd16 = [&rng] { return static_cast<uint16_t>(rng()); };
    Registers r{rnd16(), rnd16(), rnd16(), rnd16(), rnd16(), rnd16(), rnd16(), rnd16(), rnd16(), rnd16(),
                rnd16(), rnd16(), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                static_cast<uint32_t>(rng() % 3), static_cast<uint32_t>(rng() & 1)};
    r.iff2 = model == CpuModel::chip ? static_cast<uint32_t>(rng() & 1) : r.enabled;
    return r;
}

std::string Z80Oracle::compare_random(Group g, uint8_t op, std::mt19937_64& rng) {
    const Registers start = random_registers(rng, model);
    const std::vector<uint8_t> code = instruction_bytes(g, op, rng);
    return compare_from(g, op, start, code, rng());
}

std::string Z80Oracle::compare_from(Group g, uint8_t op, const Registers& start, const std::vector<uint8_t>& code,
                                    uint64_t port_seed, bool compare_memory) {
    const Expectation e = expectation_for(g, op, model);
    for (size_t i = 0; i < code.size(); ++i) {
        ram[static_cast<uint16_t>(start.pc + i)] = code[i];
        oracle_memory[static_cast<uint16_t>(start.pc + i)] = code[i];
    }
    ours_ports.reset(port_seed);
    oracle_ports.reset(port_seed);

    load_oracle(z, start, model);
    // The chip's MEMPTR cannot be loaded into z80ex: both take the same value from a JP to the
    // instruction (the jump's own fetch advances R alike on both).
    const bool chip = model == CpuModel::chip;
    const auto jump_from = static_cast<uint16_t>(start.pc - 3);
    if (chip) {
        const uint8_t jump[] = {0xC3, static_cast<uint8_t>(start.pc), static_cast<uint8_t>(start.pc >> 8)};
        for (int i = 0; i < 3; ++i)
            ram[static_cast<uint16_t>(jump_from + i)] = oracle_memory[static_cast<uint16_t>(jump_from + i)] =
                jump[i];
        z80ex_set_reg(z, regPC, jump_from);
        z80ex_step(z);
    }
    oracle_fetches = 0;
    int oracle_t = 0;
    do {
        do oracle_t += z80ex_step(z);
        while (z80ex_last_op_type(z) != 0);
    } while (e.whole_block && z80ex_get_reg(z, regPC) == start.pc);
    // clang-format on
    const Registers theirs = oracle_registers(z);
    const int block_bytes = (start.bc >> 8) ? (start.bc >> 8) : 256;
    const int fetches = e.whole_block ? 2 : static_cast<int>(oracle_fetches) + e.extra_fetches;

    // Our dispatches until the same instruction is done: more than one only after a lone prefix.
    // LD R,A rewrites the fetch count itself, so it cannot be the measure there.
    load_ours(start, model);
    if (chip) {
        cpu_state.pc = jump_from;
        test::step_cost();
    }
    int ours_t = 0;
    const uint32_t count_before = cpu_state.instruction_count;
    const bool loads_r = g == Group::ed && op == 0x4F;
    do ours_t += test::step_cost();
    while (!loads_r && cpu_state.instruction_count - count_before < static_cast<uint32_t>(fetches));
    Registers mine = ours_registers();

    std::ostringstream diff;
    // Masked differences are applied to our side so that the rest compares exactly.
    mine.af = static_cast<uint16_t>((mine.af & ~e.ignored_flags) | (theirs.af & e.ignored_flags));
    const int r_ahead = e.whole_block ? 2 - 2 * block_bytes : e.extra_fetches;
    mine.r = static_cast<uint8_t>((mine.r & 0x80) | ((mine.r - r_ahead) & 0x7F));
    if (e.im_0_or_1 && mine.mode == 1 && theirs.mode == 0) mine.mode = 0;
    if (e.halt) {
        const uint16_t after_halt =
            static_cast<uint16_t>(start.pc + (g == Group::unprefixed ? 1 : 2));
        if (mine.pc != after_halt) diff << "\n HALT left pc at " << mine.pc;
        if (mine.halted && theirs.pc == static_cast<uint16_t>(after_halt - 1)) mine.pc = theirs.pc;
    }
    if (mine != theirs)
        diff << "\n ours:   " << describe(mine) << "\n z80ex:  " << describe(theirs);
    // T-states: the chip's count plus one wait state per opcode fetch.
    const int expected_t = e.whole_block ? 18 * block_bytes : oracle_t + fetches;
    if (ours_t != expected_t) diff << "\n T-states " << ours_t << ", expected " << expected_t;
    if (ours_ports.writes != oracle_ports.writes) diff << "\n port writes differ";
    if (ours_ports.read_ports != oracle_ports.read_ports) diff << "\n port reads differ";
    if (compare_memory && std::memcmp(ram, oracle_memory, sizeof(ram)) != 0) {
        size_t a = 0;
        while (ram[a] == oracle_memory[a]) ++a;
        diff << std::hex << "\n memory at " << a << ": ours " << int(ram[a]) << ", z80ex "
             << int(oracle_memory[a]);
        std::memcpy(ram, oracle_memory, sizeof(ram));
    }
    if (diff.tellp() == 0) return {};
    return "from " + describe(start) + diff.str();
}

class Z80OracleTables : public Z80Oracle, public ::testing::WithParamInterface<GroupInfo> {
protected:
    void every_opcode_matches();
};

void Z80OracleTables::every_opcode_matches() {
    const GroupInfo& info = GetParam();
    for (int op = 0; op < 256; ++op) {
        if (covered_by_another_group(info.group, static_cast<uint8_t>(op))) continue;
        std::mt19937_64 rng(static_cast<uint64_t>(info.group) * 1000 + op);
        for (int n = 0; n < states_per_opcode; ++n) {
            const std::string difference =
                compare_random(info.group, static_cast<uint8_t>(op), rng);
            if (!difference.empty()) {
                ADD_FAILURE() << (model == CpuModel::chip ? "chip " : "") << info.name << " opcode "
                              << std::hex << op << ": " << difference;
                break;  // one report per opcode
            }
        }
    }
}

TEST_P(Z80OracleTables, EveryOpcodeMatches) { every_opcode_matches(); }

TEST_P(Z80OracleTables, EveryOpcodeMatchesTheChipModel) {
    use_model(CpuModel::chip);
    every_opcode_matches();
}

INSTANTIATE_TEST_SUITE_P(Tables, Z80OracleTables, ::testing::ValuesIn(groups),
                         [](const auto& info) { return std::string(info.param.name); });

// The accumulator instructions over every input they depend on: A with every F, or A with every
// operand and both carries. Registers and flags only: the table test covers their memory.
TEST_F(Z80Oracle, AccumulatorOperationsOverEveryInput) {
    struct Case {
        const char* name;
        Group group;
        uint8_t op;
        bool with_operand;  // B varies over all values, F only in its carry
    };
    // clang-format off
    const Case cases[] = {
        {"DAA", Group::unprefixed, 0x27, false}, {"CPL", Group::unprefixed, 0x2F, false},
        {"SCF", Group::unprefixed, 0x37, false}, {"CCF", Group::unprefixed, 0x3F, false},
        {"RLA", Group::unprefixed, 0x17, false}, {"RRA", Group::unprefixed, 0x1F, false},
        {"NEG", Group::ed, 0x44, false},         {"ADD A,B", Group::unprefixed, 0x80, true},
        {"ADC A,B", Group::unprefixed, 0x88, true}, {"SUB B", Group::unprefixed, 0x90, true},
        {"SBC A,B", Group::unprefixed, 0x98, true}, {"AND B", Group::unprefixed, 0xA0, true},
        {"XOR B", Group::unprefixed, 0xA8, true},   {"OR B", Group::unprefixed, 0xB0, true},
        {"CP B", Group::unprefixed, 0xB8, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::vector<uint8_t> code =
            c.group == Group::ed ? std::vector<uint8_t>{0xED, c.op} : std::vector<uint8_t>{c.op};
        Registers start{};
        start.pc = 0x8000;
        start.sp = 0xF000;
        bool failed = false;
        for (unsigned a = 0; a < 256 && !failed; ++a)
            for (unsigned v = 0; v < (c.with_operand ? 512u : 256u) && !failed; ++v) {
                start.af = static_cast<uint16_t>(a << 8 | (c.with_operand ? (v >> 8) | 0xD6 : v));
                start.bc = static_cast<uint16_t>((v & 0xFF) << 8);
                const std::string difference = compare_from(c.group, c.op, start, code, 0, false);
                if (!difference.empty()) {
                    ADD_FAILURE() << c.name << ": " << difference;
                    failed = true;
                }
            }
    }
}

// Interrupt acceptance, with the bus giving 0xFF in mode 0 (RST 38h) and as the mode 2 vector's
// low byte: pushed address, vector, R, the enable flag and T-states (the chip's plus the wait
// state of the acknowledge's M1 cycle).
void Z80Oracle::interrupt_acceptance_in_each_mode() {
    std::mt19937_64 rng(2024);
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (int n = 0; n < states_per_opcode; ++n) {
            Registers start = random_registers(rng, model);
            start.mode = mode;
            start.enabled = 1;
            load_oracle(z, start, model);
            const int oracle_t = z80ex_int(z);
            ASSERT_GT(oracle_t, 0) << "mode " << mode;
            const Registers theirs = oracle_registers(z);
            load_ours(start, model);
            cpu_state.cycle_balance = 0;
            raise_interrupt();
            const Registers mine = ours_registers();
            EXPECT_EQ(mine, theirs)
                << "mode " << mode << " from " << describe(start) << "\n ours:  " << describe(mine)
                << "\n z80ex: " << describe(theirs);
            EXPECT_EQ(-cpu_state.cycle_balance, oracle_t + 1) << "mode " << mode;
            ASSERT_EQ(std::memcmp(ram, oracle_memory, sizeof(ram)), 0) << "mode " << mode;
            if (model == CpuModel::chip) {
                // The acceptance leaves the entry in MEMPTR (random in mode 2): BIT 0,(HL) there
                // shows its bits 13 and 11.
                const uint16_t entry = mine.pc;
                ram[entry] = oracle_memory[entry] = 0xCB;
                ram[static_cast<uint16_t>(entry + 1)] =
                    oracle_memory[static_cast<uint16_t>(entry + 1)] = 0x46;
                do z80ex_step(z);
                while (z80ex_last_op_type(z) != 0);
                test::step_cost();
                EXPECT_EQ(cpu_state.af, z80ex_get_reg(z, regAF))
                    << "mode " << mode << " entry " << entry;
            }
        }
    }
}

bool line_asserted = false;
bool test_line() { return line_asserted; }

// Short programs of interrupt-control instructions, run on both cores one step at a time while
// the interrupt line rises and falls between steps. A step takes a due interrupt instead of an
// instruction; after the instruction that follows EI, an interrupt still due is taken in the same
// step. Both must agree at every boundary: when an interrupt is refused (DI, right after EI) or
// taken (pushed address, mode, R, the enable flag), HALT and the halted state, and T-states.
void Z80Oracle::interrupt_line_at_every_boundary() {
    // clang-format off
    const std::vector<std::vector<uint8_t>> pool = {
        {0xFB}, {0xFB}, {0xFB}, {0xF3}, {0x76}, {0x76}, {0x00}, {0x3C}, {0xED, 0x57}, {0xED, 0x5F},
        {0xED, 0x56}, {0xED, 0x5E}, {0xED, 0x46}, {0x18, 0x00},
    };
    // clang-format on
    std::mt19937_64 rng(1966);
    interrupt_line = test_line;
    for (int program = 0; program < 200; ++program) {
        std::vector<uint8_t> code;
        for (int i = 0; i < 24; ++i) {
            const auto& pick = pool[rng() % pool.size()];
            code.insert(code.end(), pick.begin(), pick.end());
        }
        code.insert(code.end(), {0x18, 0xFE});  // JR $
        // The routine counts in B and returns with interrupts on; both vectors lead to it.
        const std::pair<uint16_t, std::vector<uint8_t>> places[] = {
            {0x8000, code}, {0x0038, {0x04, 0xFB, 0xED, 0x4D}}, {0x70FF, {0x38, 0x00}}};
        for (const auto& [address, bytes] : places)
            for (size_t i = 0; i < bytes.size(); ++i)
                ram[address + i] = oracle_memory[address + i] = bytes[i];
        Registers start{};
        start.pc = 0x8000;
        start.sp = 0xF000;
        start.i = 0x70;
        start.mode = 1;
        load_oracle(z, start, model);
        load_ours(start, model);

        std::string trace;
        for (int step = 0; step < 80; ++step) {
            line_asserted = rng() % 3 != 0;
            trace += line_asserted ? '+' : '-';
            const uint8_t r_before = oracle_registers(z).r;
            const bool follows_ei = oracle_registers(z).after_ei;
            int oracle_t = line_asserted ? z80ex_int(z) : 0;
            if (oracle_t == 0) {
                do oracle_t += z80ex_step(z);
                while (z80ex_last_op_type(z) != 0);
                if (follows_ei && line_asserted) oracle_t += z80ex_int(z);
            }
            const Registers theirs = oracle_registers(z);
            const int m1_cycles = (theirs.r - r_before) & 0x7F;

            const int ours_t = test::step_cost();
            Registers mine = ours_registers();
            // z80ex's pc steps back onto the HALT while it waits.
            if (mine.halted && theirs.halted) mine.pc = static_cast<uint16_t>(mine.pc - 1);
            ASSERT_EQ(mine, theirs)
                << "program " << program << " step " << step << " line " << trace
                << "\n ours:   " << describe(mine) << "\n z80ex:  " << describe(theirs);
            ASSERT_EQ(ours_t, oracle_t + m1_cycles) << "program " << program << " step " << step;
            ASSERT_EQ(std::memcmp(ram, oracle_memory, sizeof(ram)), 0)
                << "program " << program << " step " << step;
        }
    }
    interrupt_line = no_interrupt;
}

TEST_F(Z80Oracle, InterruptAcceptanceInEachMode) { interrupt_acceptance_in_each_mode(); }
TEST_F(Z80Oracle, InterruptLineAtEveryBoundary) { interrupt_line_at_every_boundary(); }

TEST_F(Z80Oracle, ChipModelInterruptAcceptanceInEachMode) {
    use_model(CpuModel::chip);
    interrupt_acceptance_in_each_mode();
}
TEST_F(Z80Oracle, ChipModelInterruptLineAtEveryBoundary) {
    use_model(CpuModel::chip);
    interrupt_line_at_every_boundary();
}

// The chip's Q latch, seen through an SCF run after each instruction from random states: it
// must hold F (SCF's bits 5 and 3 from A alone) after every instruction that changes F on z80ex
// from some state, but POP AF and EX AF,AF', which replace F without writing flags, and be 0
// (bits 5 and 3 from A OR F) after every other. An instruction that leaves bits 5 and 3 of F
// clear (SUB A, XOR A, BIT n,(HL) without MEMPTR set) tells nothing.
TEST_F(Z80Oracle, ChipModelQLatchFollowsTheFlagWritingInstructions) {
    use_model(CpuModel::chip);
    for (const GroupInfo& info : groups) {
        const bool main_group =
            info.group == Group::unprefixed || info.group == Group::dd || info.group == Group::fd;
        for (int op = 0; op < 256; ++op) {
            // HALT: the halted chip runs no SCF.
            if (covered_by_another_group(info.group, static_cast<uint8_t>(op)) ||
                (main_group && op == 0x76))
                continue;
            std::mt19937_64 rng(static_cast<uint64_t>(info.group) * 1000 + op + 77);
            bool changes_f = false;
            int holds_f = 0, holds_zero = 0;
            for (int n = 0; n < 100; ++n) {
                const Registers start = random_registers(rng, model);
                const std::vector<uint8_t> code =
                    instruction_bytes(info.group, static_cast<uint8_t>(op), rng);
                for (size_t i = 0; i < code.size(); ++i)
                    ram[static_cast<uint16_t>(start.pc + i)] =
                        oracle_memory[static_cast<uint16_t>(start.pc + i)] = code[i];
                load_oracle(z, start, model);
                oracle_fetches = 0;
                do z80ex_step(z);
                while (z80ex_last_op_type(z) != 0);
                changes_f |= (z80ex_get_reg(z, regAF) & 0xFF) != (start.af & 0xFF);

                load_ours(start, model);
                const uint32_t count_before = cpu_state.instruction_count;
                const bool loads_r = info.group == Group::ed && op == 0x4F;
                do test::step_cost();
                while (!loads_r && cpu_state.instruction_count - count_before < oracle_fetches);
                // A cleared between the two (no instruction, so Q stays): SCF then shows F's bits
                // 5 and 3 when Q is 0 and none when Q holds F.
                const unsigned xy_of_f = cpu_state.af & (f_5 | f_3);
                cpu_state.af &= 0x00FF;
                if (xy_of_f != 0) {
                    ram[cpu_state.pc] = 0x37;
                    test::step_cost();
                    const unsigned xy = cpu_state.af & (f_5 | f_3);
                    if (xy == 0) ++holds_f;
                    else if (xy == xy_of_f) ++holds_zero;
                    else
                        ADD_FAILURE()
                            << info.name << " opcode " << std::hex << op << ": SCF gave " << xy;
                }
            }
            const bool replaces_f = main_group && (op == 0xF1 || op == 0x08);
            const bool writes_flags = changes_f && !replaces_f;
            EXPECT_EQ(writes_flags ? holds_zero : holds_f, 0)
                << info.name << " opcode " << std::hex << op << ": Q should be "
                << (writes_flags ? "F" : "0");
        }
    }
}

// The chip model over random programs, instruction by instruction: memory is a stream of random
// instructions of every group with BIT n,(HL) among them, so MEMPTR, which z80ex keeps but does
// not show, is compared through the bits 5 and 3 it leaves there. Jumps land anywhere in the
// stream. A program ends after its steps or at a HALT (the one difference, checked as such).
TEST_F(Z80Oracle, ChipModelOverRandomPrograms) {
    use_model(CpuModel::chip);
    constexpr int programs = 60, steps = 400;
    std::mt19937_64 rng(1976);
    long compared = 0;
    for (int program = 0; program < programs; ++program) {
        for (size_t at = 0; at < sizeof(ram);) {
            std::vector<uint8_t> bytes;
            if (rng() % 3 == 0) {
                bytes = {0xCB, static_cast<uint8_t>(0x46 | (rng() % 8) << 3)};
            } else {
                const GroupInfo& info = groups[rng() % std::size(groups)];
                uint8_t op = static_cast<uint8_t>(rng());
                if (op == 0x76 && info.group != Group::cb && info.group != Group::ed) op = 0;
                bytes = instruction_bytes(info.group, op, rng);
            }
            for (uint8_t b : bytes)
                if (at < sizeof(ram)) ram[at++] = b;
        }
        std::memcpy(oracle_memory, ram, sizeof(ram));
        // A JP gives both the same MEMPTR to start from.
        Registers start = random_registers(rng, model);
        const uint8_t jump[] = {0xC3, static_cast<uint8_t>(start.pc),
                                static_cast<uint8_t>(start.pc >> 8)};
        const uint16_t jump_from = static_cast<uint16_t>(start.pc - 3);
        for (int i = 0; i < 3; ++i)
            ram[static_cast<uint16_t>(jump_from + i)] =
                oracle_memory[static_cast<uint16_t>(jump_from + i)] = jump[i];
        start.pc = jump_from;
        const uint64_t port_seed = rng();
        ours_ports.reset(port_seed);
        oracle_ports.reset(port_seed);
        load_oracle(z, start, model);
        load_ours(start, model);

        std::string trace;
        for (int step = 0; step < steps; ++step) {
            const uint16_t pc = cpu_state.pc;
            std::ostringstream bytes;
            bytes << std::hex;
            for (int i = 0; i < 4; ++i) bytes << ' ' << int(ram[static_cast<uint16_t>(pc + i)]);
            trace = "program " + std::to_string(program) + " step " + std::to_string(step) +
                    " at " + std::to_string(pc) + ":" + bytes.str();

            oracle_fetches = 0;
            int oracle_t = 0;
            do oracle_t += z80ex_step(z);
            while (z80ex_last_op_type(z) != 0);
            const Registers theirs = oracle_registers(z);

            // Our dispatches until as many opcode fetches are done (more than one dispatch after
            // a lone prefix); LD R,A rewrites the count, so it ends the instruction by itself.
            const uint32_t count_before = cpu_state.instruction_count;
            const uint16_t af_before = cpu_state.af;
            const bool q_holds_f = cpu_state.q_is_f != 0;
            int ours_t = 0;
            for (;;) {
                const uint16_t at = cpu_state.pc;
                const bool loads_r = ram[at] == 0xED && ram[static_cast<uint16_t>(at + 1)] == 0x4F;
                ours_t += test::step_cost();
                if (loads_r || cpu_state.instruction_count - count_before >= oracle_fetches) break;
            }
            uint16_t op_at = pc;
            while (ram[op_at] == 0xDD || ram[op_at] == 0xFD)
                op_at = static_cast<uint16_t>(op_at + 1);
            // SCF/CCF right after a flag-writing instruction agree with z80ex as they are; after
            // any other (a lone prefix included) bits 5 and 3 must be those of A OR F.
            if (scf_or_ccf(Group::unprefixed, ram[op_at]) && !(q_holds_f && op_at == pc)) {
                ASSERT_EQ(cpu_state.af & (f_5 | f_3), ((af_before >> 8) | af_before) & (f_5 | f_3))
                    << trace << " (Q = 0)";
                cpu_state.af = static_cast<uint16_t>((cpu_state.af & ~(f_5 | f_3)) |
                                                     (theirs.af & (f_5 | f_3)));
            }
            Registers mine = ours_registers();
            if (theirs.halted) {
                ASSERT_TRUE(mine.halted) << trace;
                ASSERT_EQ(mine.pc, static_cast<uint16_t>(theirs.pc + 1)) << trace;
                mine.pc = theirs.pc;
            }
            ASSERT_EQ(mine, theirs)
                << trace << "\n ours:   " << describe(mine) << "\n z80ex:  " << describe(theirs);
            ASSERT_EQ(ours_t, oracle_t + static_cast<int>(oracle_fetches)) << trace;
            ASSERT_EQ(ours_ports.writes, oracle_ports.writes) << trace;
            ASSERT_EQ(ours_ports.read_ports, oracle_ports.read_ports) << trace;
            ASSERT_EQ(std::memcmp(ram, oracle_memory, sizeof(ram)), 0) << trace;
            ++compared;
            if (theirs.halted) break;
        }
    }
    std::printf("compared %ld instructions of %d random programs\n", compared, programs);
}

}  // namespace
}  // namespace kelvo
