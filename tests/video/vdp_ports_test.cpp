// Ports 0x98/0x99: the two-byte control sequence, VRAM access through the address counter and
// the read-ahead buffer, and the status byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "video/video.h"

namespace kelvo {
namespace {

// The four port operations a case can run: the loop below maps out98 to vdp_data_write, out99 to
// vdp_control_write, in98 to vdp_data_read and in99 to vdp_status_read.
enum class port { out98, in98, out99, in99 };

// One port operation of a case; value is only passed on for the two OUT kinds, and the IN helpers
// leave it 0.
struct access {
    port kind;
    uint8_t value = 0;  // written by an OUT
};

// One scripted case: VRAM bytes and the status byte are set up, the accesses run in order, then
// the reads, the listed registers, the address counter, the listed VRAM bytes and the latch flag
// are checked.
struct port_case {
    const char* name;
    // (address, byte) pairs poked into VRAM after the reset and before the first access.
    std::vector<std::pair<int, uint8_t>> vram_before;
    uint8_t status_before;
    std::vector<access> accesses;
    std::vector<uint8_t> reads;                      // what the INs return, in order
    // Only the registers listed here are checked; the others may hold anything.
    std::vector<std::pair<int, uint8_t>> registers;  // expected register values
    // The expected vram_address after the last access; it is checked in every case, so cases that
    // don't care still state it.
    uint16_t address;
    std::vector<std::pair<int, uint8_t>> vram_after;
    // Whether a first control byte is still waiting for its second when the accesses end.
    bool latch_full;
};

// Short constructors that keep the table below on one line per access.
constexpr access out98(uint8_t v) { return {port::out98, v}; }
constexpr access in98() { return {port::in98}; }
constexpr access out99(uint8_t v) { return {port::out99, v}; }
constexpr access in99() { return {port::in99}; }

TEST(VdpPorts, Sequences) {
    // In a control pair the first byte is the low address byte or the register value. For a second
    // byte with bit 7 set, the low three bits name the register: 0x87 and 0x8F both give R7.
    // Otherwise bit 6 picks a write set-up: 0x34 then 0x52 gives (0x52 & 0x3F) << 8 | 0x34 =
    // 0x1234. With bit 6 clear the byte at 0x1234 is fetched ahead and the counter ends at 0x1235.
    const port_case cases[] = {
        // clang-format off
        {"0x12, 0x87 writes R7 and leaves the address",
         {}, 0, {out99(0x11), out99(0x51), out99(0x12), out99(0x87)}, {}, {{7, 0x12}, {0, 0}},
         0x1111, {}, false},
        {"0x8F names R7 by its low three bits",
         {}, 0, {out99(0x12), out99(0x8F)}, {}, {{7, 0x12}}, 0, {}, false},
        {"0xC9 names R1; all eight bits of the value are kept",
         {}, 0, {out99(0xE2), out99(0xC9)}, {}, {{1, 0xE2}, {0, 0}, {2, 0}}, 0, {}, false},
        {"0x34, 0x52, a write set-up, sets address 0x1234",
         {}, 0, {out99(0x34), out99(0x52)}, {}, {}, 0x1234, {}, false},
        {"0x34, 0x12, a read set-up of 0x1234, fetches that byte and moves on",
         {}, 0, {out99(0x34), out99(0x12)}, {}, {}, 0x1235, {}, false},
        {"address 0x3FFF takes a write and wraps to 0",
         {}, 0, {out99(0xFF), out99(0x7F), out98(0xAB)}, {}, {}, 0x0000, {{0x3FFF, 0xAB}}, false},
        {"a status read between the bytes starts the sequence again",
         {}, 0, {out99(0x22), out99(0x62), out99(0x00), in99(), out99(0x40)}, {0x00}, {}, 0x2222,
         {}, true},
        {"a data write between the bytes goes to the old address",
         {}, 0, {out99(0x00), out99(0x50), out99(0x05), out98(0xAA), out99(0x40)}, {}, {}, 0x0005,
         {{0x1000, 0xAA}, {0x0005, 0x00}}, false},
        {"a data read between the bytes leaves the latch",
         {{0x1000, 0x77}}, 0, {out99(0x00), out99(0x10), out99(0x05), in98(), out99(0x40)}, {0x77},
         {}, 0x0005, {}, false},
        {"a read set-up fetches A ahead: reads return A, then A + 1",
         {{0x0123, 0x5A}, {0x0124, 0xA5}}, 0, {out99(0x23), out99(0x01), in98(), in98()},
         {0x5A, 0xA5}, {}, 0x0126, {}, false},
        {"a read after a write set-up returns the byte fetched before it",
         {{0x0123, 0x5A}, {0x0200, 0x99}}, 0,
         {out99(0x23), out99(0x01), out99(0x00), out99(0x42), in98(), in98()}, {0x5A, 0x99}, {},
         0x0202, {}, false},
        {"a write then a read returns the byte written, the next read the byte after it",
         {{0x0301, 0x44}}, 0, {out99(0x00), out99(0x43), out98(0x55), in98(), in98()},
         {0x55, 0x44}, {}, 0x0303, {{0x0300, 0x55}}, false},
        {"a write after a read set-up lands one byte further on",
         {{0x0300, 0x11}}, 0, {out99(0x00), out99(0x03), out98(0x66)}, {}, {}, 0x0302,
         {{0x0300, 0x11}, {0x0301, 0x66}}, false},
        {"a write then a read set-up at its address reads it back",
         {}, 0, {out99(0x00), out99(0x60), out98(0x31), out99(0x00), out99(0x20), in98()}, {0x31},
         {}, 0x2002, {}, false},
        {"a read set-up at 0x3FFF fetches it and wraps to 0",
         {{0x3FFF, 0x9C}, {0x0000, 0x12}}, 0, {out99(0xFF), out99(0x3F), in98(), in98()},
         {0x9C, 0x12}, {}, 0x0002, {}, false},
        {"a status read clears bits 5-7 and keeps the sprite number",
         {}, 0xE5, {in99(), in99()}, {0xE5, 0x05}, {}, 0, {}, false},
        {"a first byte stays latched",
         {}, 0, {out99(0x12)}, {}, {{7, 0}}, 0, {}, true},
        // clang-format on
    };
    // Each case starts from reset_vdp_state, so no latch, read-ahead or address carries over from
    // the case before.
    for (const port_case& c : cases) {
        reset_vdp_state();
        // Poked after the reset, which clears VRAM.
        for (const auto& [a, v] : c.vram_before) vdp.vram[a] = v;
        // Set directly so the status-read case sees 0xE5 without running the video.
        vdp.vdp_status = c.status_before;
        std::vector<uint8_t> reads;
        // The order of accesses is the sequence under test; the latch and read-ahead depend on it.
        for (const access& a : c.accesses) {
            switch (a.kind) {
                case port::out98: vdp_data_write(a.value); break;
                case port::out99: vdp_control_write(a.value); break;
                case port::in98: reads.push_back(vdp_data_read()); break;
                case port::in99: reads.push_back(vdp_status_read()); break;
            }
        }
        // Compared as a whole vector, so an extra or missing IN fails as well as a wrong value.
        EXPECT_EQ(reads, c.reads) << c.name;
        for (const auto& [r, v] : c.registers)
            EXPECT_EQ(vdp.vdp_register[r], v) << c.name << ": R" << r;
        EXPECT_EQ(vdp.vram_address, c.address) << c.name;
        for (const auto& [a, v] : c.vram_after)
            EXPECT_EQ(vdp.vram[a], v) << c.name << ": VRAM " << a;
        EXPECT_EQ(vdp.vdp_latch_full, c.latch_full) << c.name;
    }
}

// Where the registers put the tables in VRAM: bits beyond each register's field are ignored,
// and graphic 2 takes its colour and pattern tables from one bit each plus a mask.
TEST(VdpTables, AddressesFromRegisterValues) {
    // r holds R0 to R7; the other fields are the expected table addresses and graphic 2 masks.
    // Example from the firmware layout: R2 = 0x06 gives 0x06 << 10 = 0x1800, R5 = 0x36 gives 0x36
    // << 7 = 0x1B00, and R6 = 0x07 gives 0x07 << 11 = 0x3800.
    struct {
        const char* name;
        uint8_t r[8];
        uint16_t names, colours, patterns, attributes, sprite_patterns;
        uint16_t g2_colours, g2_colour_mask, g2_patterns, g2_pattern_mask;
    } const cases[] = {
        // clang-format off
        {"all zero", {}, 0, 0, 0, 0, 0, 0, 0x003F, 0, 0x07FF},
        {"the firmware's graphic 2 layout", {0x02, 0xE2, 0x06, 0xFF, 0x03, 0x36, 0x07, 0},
         0x1800, 0x3FC0, 0x1800, 0x1B00, 0x3800, 0x2000, 0x1FFF, 0x0000, 0x1FFF},
        {"every bit set", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0},
         0x3C00, 0x3FC0, 0x3800, 0x3F80, 0x3800, 0x2000, 0x1FFF, 0x2000, 0x1FFF},
        {"only the bits above each field", {0, 0, 0xF0, 0x00, 0xF8, 0x80, 0xF8, 0},
         0, 0, 0, 0, 0, 0, 0x003F, 0, 0x07FF},
        {"graphic 2 tables in the upper half, thirds folded", {0, 0, 0x0E, 0x9F, 0x04, 0x7F, 0x01, 0},
         0x3800, 0x27C0, 0x2000, 0x3F80, 0x0800, 0x2000, 0x07FF, 0x2000, 0x07FF},
        // clang-format on
    };
    for (const auto& c : cases) {
        // A local state per case: the address functions take the state as an argument, so the
        // global vdp is not touched here.
        VdpState s;
        // All eight registers are overwritten; a case written as {} copies eight zeros.
        std::copy(std::begin(c.r), std::end(c.r), s.vdp_register);
        EXPECT_EQ(name_table_address(s), c.names) << c.name;
        EXPECT_EQ(colour_table_address(s), c.colours) << c.name;
        EXPECT_EQ(pattern_table_address(s), c.patterns) << c.name;
        EXPECT_EQ(sprite_attribute_address(s), c.attributes) << c.name;
        EXPECT_EQ(sprite_pattern_address(s), c.sprite_patterns) << c.name;
        EXPECT_EQ(graphic2_colour_address(s), c.g2_colours) << c.name;
        EXPECT_EQ(graphic2_colour_mask(s), c.g2_colour_mask) << c.name;
        EXPECT_EQ(graphic2_pattern_address(s), c.g2_patterns) << c.name;
        EXPECT_EQ(graphic2_pattern_mask(s), c.g2_pattern_mask) << c.name;
    }
}

// M3 wins over M1 and M2, M1 over M2; the display and sprite-size bits do not count.
TEST(VdpTables, ScreenModeFromModeBits) {
    // R0 bit 1 is M3. In R1, 0x10 is M1 and 0x08 is M2, so 0x18 sets both and M1 wins with text.
    // R0 = 0xFD has every bit but bit 1 and still gives graphic 1.
    struct {
        uint8_t r0, r1;
        screen_mode mode;
    } const cases[] = {
        {0x00, 0x00, screen_mode::graphic1},    {0x00, 0xE3, screen_mode::graphic1},
        {0x02, 0x00, screen_mode::graphic2},    {0x02, 0x18, screen_mode::graphic2},
        {0x00, 0x08, screen_mode::multicolour}, {0x00, 0x10, screen_mode::text},
        {0x00, 0x18, screen_mode::text},        {0xFD, 0x40, screen_mode::graphic1},
    };
    // Only R0 and R1 are set; screen_mode_of is expected to read no other register.
    for (const auto& c : cases) {
        VdpState s;
        s.vdp_register[0] = c.r0;
        s.vdp_register[1] = c.r1;
        EXPECT_EQ(screen_mode_of(s), c.mode) << "R0 " << int{c.r0} << ", R1 " << int{c.r1};
    }
    // Text is the mode here with no sprites; graphic 2 has them.
    EXPECT_FALSE(mode_has_sprites(screen_mode::text));
    EXPECT_TRUE(mode_has_sprites(screen_mode::graphic2));
}

// Every field is first set away from zero, so a reset that left any one of them alone would fail
// its check below.
TEST(VdpPorts, ResetClearsEveryVdpValue) {
    for (int i = 0; i < 8; ++i) vdp.vdp_register[i] = 0xFF;
    vdp.vdp_status = 0x80;
    vdp.vram_address = 0x1234;
    vdp.vdp_latch = 0x56;
    vdp.vdp_latch_full = true;
    vdp.vdp_read_ahead = 0x78;
    // The first and last VRAM bytes; 0x3FFF is the last address, the one that wraps to 0 in the
    // port cases.
    vdp.vram[0] = vdp.vram[0x3FFF] = 0xAA;
    reset_vdp_state();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(vdp.vdp_register[i], 0) << "R" << i;
    EXPECT_EQ(vdp.vdp_status, 0);
    EXPECT_EQ(vdp.vram_address, 0);
    EXPECT_EQ(vdp.vdp_latch, 0);
    EXPECT_FALSE(vdp.vdp_latch_full);
    EXPECT_EQ(vdp.vdp_read_ahead, 0);
    EXPECT_EQ(vdp.vram[0], 0);
    EXPECT_EQ(vdp.vram[0x3FFF], 0);
}

}  // namespace
}  // namespace kelvo
