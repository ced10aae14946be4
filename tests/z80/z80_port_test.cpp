// Port dispatch: eight-bit port numbers, unwired entries, and the byte the processor leaves in io_byte.
#include <gtest/gtest.h>

#include <vector>

#include "z80_fixture.h"

namespace kelvo {
namespace {

struct PortLog {
    std::vector<std::pair<uint8_t, uint8_t>> writes;  // (port, value)
    std::vector<uint8_t> io_byte_on_entry;            // what each OUT handler found in io_byte
    std::vector<uint8_t> reads;
};
PortLog port_log;

// The handlers leave io_byte alone, as the devices do: the processor is the one to set it.
template <uint8_t Port>
void logging_out(uint8_t value) {
    port_log.writes.push_back({Port, value});
    port_log.io_byte_on_entry.push_back(cpu_state.io_byte);
}

template <uint8_t Port>
uint8_t logging_in() {
    port_log.reads.push_back(Port);
    return static_cast<uint8_t>(Port ^ 0x5A);
}

// Wires 0x98 and 0xAA (out) and 0x98 and 0xA9 (in) like the machine does; the rest stay unwired.
void wire_test_ports() {
    port_log = {};
    port_out_table[0x98] = logging_out<0x98>;
    port_in_table[0x98] = logging_in<0x98>;
    port_in_table[0xA9] = logging_in<0xA9>;
    port_out_table[0xAA] = logging_out<0xAA>;
}

TEST(Z80Ports, Dispatch) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t af, bc;
        uint16_t expect_af, expect_bc;
        std::vector<std::pair<uint8_t, uint8_t>> expect_writes;
        std::vector<uint8_t> expect_reads;
        int expect_t_states;
        uint8_t expect_io_byte;  // 0xEE before the instruction
    };
    // clang-format off
    const Case cases[] = {
        {"IN A,(0x00) unwired reads 0xFF, flags kept", {0xDB, 0x00}, 0x1234, 0, 0xFF34, 0, {}, {}, 12, 0xFF},
        {"IN A,(0xAA) is not wired for input", {0xDB, 0xAA}, 0x0000, 0, 0xFF00, 0, {}, {}, 12, 0xFF},
        {"OUT (0xA9),A is not wired for output", {0xD3, 0xA9}, 0x7700, 0, 0x7700, 0, {}, {}, 12, 0x77},
        {"OUT (0xAA),A; A is not part of the port", {0xD3, 0xAA}, 0x4500, 0, 0x4500, 0, {{0xAA, 0x45}}, {}, 12, 0x45},
        {"IN A,(0xA9)", {0xDB, 0xA9}, 0x0000, 0, 0xF300, 0, {}, {0xA9}, 12, 0xF3},
        {"IN A,(C) with B=0x12, C=0x98 reads the VDP port", {0xED, 0x78}, 0x0001, 0x1298, 0xC281, 0x1298,
         {}, {0x98}, 14, 0xC2},
        {"IN (C) sets flags only", {0xED, 0x70}, 0x0000, 0x0098, 0x0080, 0x0098, {}, {0x98}, 14, 0xC2},
        {"OUT (C),B with C=0x98", {0xED, 0x41}, 0x0000, 0x3398, 0x0000, 0x3398, {{0x98, 0x33}}, {}, 14, 0x33},
        {"OUT (C),0", {0xED, 0x71}, 0x0000, 0xFFAA, 0x0000, 0xFFAA, {{0xAA, 0x00}}, {}, 14, 0x00},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        wire_test_ports();
        std::copy(c.code.begin(), c.code.end(), ram + 0x0100);
        cpu_state.pc = 0x0100;
        cpu_state.af = c.af;
        cpu_state.bc = c.bc;
        cpu_state.io_byte = 0xEE;
        EXPECT_EQ(test::step_cost(), c.expect_t_states) << c.name;
        EXPECT_EQ(cpu_state.io_byte, c.expect_io_byte) << c.name;
        for (const uint8_t seen : port_log.io_byte_on_entry)
            EXPECT_EQ(seen, c.expect_io_byte)
                << c.name << ": the OUT handler sees the byte already";
        EXPECT_EQ(cpu_state.af, c.expect_af) << c.name;
        EXPECT_EQ(cpu_state.bc, c.expect_bc) << c.name;
        EXPECT_EQ(port_log.writes, c.expect_writes) << c.name;
        EXPECT_EQ(port_log.reads, c.expect_reads) << c.name;
    }
}

TEST(Z80Ports, BlockTransfersLeaveEachByteInIoByte) {
    // OTIR of three bytes to port 0x98, then INIR of two bytes from port 0xA9.
    test::flat_ram_machine();
    wire_test_ports();
    const uint8_t code[] = {0xED, 0xB3, 0xED, 0xB2};
    std::copy(std::begin(code), std::end(code), ram + 0x0100);
    ram[0x0200] = 0x11, ram[0x0201] = 0x22, ram[0x0202] = 0x33;
    cpu_state.pc = 0x0100;
    cpu_state.hl = 0x0200;
    cpu_state.bc = 0x0398;
    while (cpu_state.pc != 0x0102) test::step_cost();
    EXPECT_EQ(port_log.io_byte_on_entry, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(cpu_state.io_byte, 0x33);
    cpu_state.hl = 0x0300;
    cpu_state.bc = 0x02A9;
    while (cpu_state.pc != 0x0104) test::step_cost();
    EXPECT_EQ(port_log.reads, (std::vector<uint8_t>{0xA9, 0xA9}));
    EXPECT_EQ(cpu_state.io_byte, 0xA9 ^ 0x5A);
}

// A store into a cartridge's registers is placed in time like an OUT: the processor notes the
// T-states its slice had left when the instruction began. Stores into RAM leave the note alone.
TEST(Z80Ports, StoresIntoCartridgeRegistersNoteTheTimeLeft) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        bool registers;  // the store reaches the cartridge's registers
    };
    // clang-format off
    const Case cases[] = {
        {"LD (8000h),A", {0x32, 0x00, 0x80}, true},
        {"LD (HL),B", {0x70}, true},
        {"LD (IX+1),12h", {0xDD, 0x36, 0x01, 0x12}, true},
        {"INC (HL)", {0x34}, true},
        {"SET 0,(HL)", {0xCB, 0xC6}, true},
        {"LD (8000h),HL", {0x22, 0x00, 0x80}, true},
        {"LDI", {0xED, 0xA0}, true},
        {"RLD", {0xED, 0x6F}, true},
        {"LD (6000h),A into RAM", {0x32, 0x00, 0x60}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        // Page 4 (0x8000-0x9FFF) as a mapper page; its writes go to the (absent) cartridge.
        slot_table[0][4] = {ram + 0x8000, page_mapper};
        select_slots(0);
        std::copy(c.code.begin(), c.code.end(), ram + 0x0100);
        cpu_state.pc = 0x0100;
        cpu_state.hl = cpu_state.de = 0x8000;
        cpu_state.ix = 0x7FFF;
        cpu_state.io_budget = -1;
        cpu_state.cycle_balance = 97;
        step_instruction();
        EXPECT_EQ(cpu_state.io_budget, c.registers ? 97 : -1) << c.name;
        EXPECT_EQ(ram[0x8000], 0) << c.name << ": a mapper page is not written as memory";
    }
}

}  // namespace
}  // namespace kelvo
