// Port dispatch: eight-bit port numbers, unwired entries, and the byte passed through io_byte.
#include <gtest/gtest.h>

#include <vector>

#include "z80_fixture.h"

namespace kelvo {
namespace {

struct PortLog {
    std::vector<std::pair<uint8_t, uint8_t>> writes;  // (port, value)
    std::vector<uint8_t> reads;
};
PortLog port_log;

template <uint8_t Port>
void logging_out(uint8_t value) {
    io_byte = value;
    port_log.writes.push_back({Port, value});
}

template <uint8_t Port>
uint8_t logging_in() {
    port_log.reads.push_back(Port);
    io_byte = static_cast<uint8_t>(Port ^ 0x5A);
    return io_byte;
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
    };
    // clang-format off
    const Case cases[] = {
        {"IN A,(0x00) unwired reads 0xFF, flags kept", {0xDB, 0x00}, 0x1234, 0, 0xFF34, 0, {}, {}, 12},
        {"IN A,(0xAA) is not wired for input", {0xDB, 0xAA}, 0x0000, 0, 0xFF00, 0, {}, {}, 12},
        {"OUT (0xA9),A is not wired for output", {0xD3, 0xA9}, 0x7700, 0, 0x7700, 0, {}, {}, 12},
        {"OUT (0xAA),A; A is not part of the port", {0xD3, 0xAA}, 0x4500, 0, 0x4500, 0, {{0xAA, 0x45}}, {}, 12},
        {"IN A,(0xA9)", {0xDB, 0xA9}, 0x0000, 0, 0xF300, 0, {}, {0xA9}, 12},
        {"IN A,(C) with B=0x12, C=0x98 reads the VDP port", {0xED, 0x78}, 0x0001, 0x1298, 0xC281, 0x1298,
         {}, {0x98}, 14},
        {"IN (C) sets flags only", {0xED, 0x70}, 0x0000, 0x0098, 0x0080, 0x0098, {}, {0x98}, 14},
        {"OUT (C),B with C=0x98", {0xED, 0x41}, 0x0000, 0x3398, 0x0000, 0x3398, {{0x98, 0x33}}, {}, 14},
        {"OUT (C),0", {0xED, 0x71}, 0x0000, 0xFFAA, 0x0000, 0xFFAA, {{0xAA, 0x00}}, {}, 14},
    };
    // clang-format on
    for (const Case& c : cases) {
        test::flat_ram_machine();
        wire_test_ports();
        std::copy(c.code.begin(), c.code.end(), ram + 0x0100);
        cpu_state.pc = 0x0100;
        cpu_state.af = c.af;
        cpu_state.bc = c.bc;
        EXPECT_EQ(test::step_cost(), c.expect_t_states) << c.name;
        EXPECT_EQ(cpu_state.af, c.expect_af) << c.name;
        EXPECT_EQ(cpu_state.bc, c.expect_bc) << c.name;
        EXPECT_EQ(port_log.writes, c.expect_writes) << c.name;
        EXPECT_EQ(port_log.reads, c.expect_reads) << c.name;
    }
}

TEST(Z80Ports, UnwiredEntriesPassTheirByteThroughIoByte) {
    reset_port_tables();
    port_out_table[0x10](0x3C);
    EXPECT_EQ(io_byte, 0x3C);
    EXPECT_EQ(port_in_table[0x10](), 0xFF);
    EXPECT_EQ(io_byte, 0xFF);
}

}  // namespace
}  // namespace kelvo
