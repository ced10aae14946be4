// The matrix through ports 0xAA/0xA9 and its refill from the host's key snapshot.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

// Each test starts with the keyboard state reset and host_ installed as the host, so
// scan_host_keyboard reads the key snapshot that press() and set_key leave in host_.
class KeyboardMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        reset_keyboard_state();
        set_host(&host_);
    }
    // All keys are released first, so after a call exactly the listed keys are down; the matrix
    // only sees them after the next scan_host_keyboard.
    void press(const std::vector<uint8_t>& codes) {
        host_.release_all_keys();
        for (uint8_t code : codes) host_.set_key(code, true);
    }
    HeadlessHost host_;
};

using rows = std::array<uint8_t, 16>;

rows all_up() {
    rows r;
    r.fill(0xFF);
    return r;
}

// Expected rows are active-low: 0xFF means no key of the row is down, and each key down clears its
// own bit, so only the listed rows differ from all_up().
rows with(std::initializer_list<std::pair<int, uint8_t>> changed) {
    rows r = all_up();
    for (auto [row, value] : changed) r[row] = value;
    return r;
}

// Several keys of one row clear one bit each; for example C, J and F in row 3 give 0x76, which is
// bits 0, 3 and 7 cleared. Host keys that share a matrix key (both shifts, cursor up and keypad 8)
// clear the same bit once.
TEST_F(KeyboardMatrix, ScanSetsTheRowsOfTheKeysDown) {
    struct Case {
        const char* name;
        std::vector<uint8_t> down;
        rows expected;
    };
    const Case cases[] = {
        {"nothing down, rows 10-15 included", {}, all_up()},
        {"left shift", {DIK_LSHIFT}, with({{6, 0xFE}})},
        {"right shift", {DIK_RSHIFT}, with({{6, 0xFE}})},
        {"both shifts are one key", {DIK_LSHIFT, DIK_RSHIFT}, with({{6, 0xFE}})},
        {"cursor up and keypad 8 are one key", {DIK_UP, DIK_NUMPAD8}, with({{8, 0xDF}})},
        {"digit 0 is row 0 bit 0", {DIK_0}, with({{0, 0xFE}})},
        {"digit 1 is row 0 bit 1", {DIK_1}, with({{0, 0xFD}})},
        {"keys of one row add up", {DIK_C, DIK_J, DIK_F}, with({{3, 0x76}})},
        {"keys of several rows",
         {DIK_A, DIK_Z, DIK_RETURN, DIK_DIVIDE},
         with({{2, 0xBF}, {5, 0x7F}, {7, 0x7F}, {9, 0xF7}})},
        {"F6 is not mapped", {DIK_F6}, all_up()},
        {"Windows keys are not mapped", {DIK_LWIN, DIK_APPS}, all_up()},
    };
    for (const Case& c : cases) {
        // The reset keeps each case independent of the rows and selection left by the one before.
        reset_keyboard_state();
        press(c.down);
        scan_host_keyboard();
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(keyboard.key_rows[r], c.expected[r]) << c.name << ", row " << r;
    }
}

// Every state byte is 0x7F, with bits 0-6 set, so no key counts as down; space is 0x81, so only
// row 8 bit 0 clears. This shows that the scan tests bit 7 alone.
TEST_F(KeyboardMatrix, OnlyBitSevenOfAStateByteMeansDown) {
    // The headless host stores 0x80 for a key down; a host may set other bits as well.
    class NoisyHost : public HeadlessHost {
    public:
        bool read_key_state(uint8_t keys[256]) override {
            for (int i = 0; i < 256; ++i) keys[i] = 0x7F;
            keys[DIK_SPACE] = 0x81;
            return true;
        }
    } noisy;
    set_host(&noisy);
    scan_host_keyboard();
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(keyboard.key_rows[r], r == 8 ? 0xFE : 0xFF) << "row " << r;
}

// Only the low four bits of the value written to port C select the row: 0xC8 selects row 8, 0xF0
// selects row 0, and 0x5B selects row 11, which no key sets, so it reads 0xFF although space and
// shift are down.
TEST_F(KeyboardMatrix, PortsSelectAndReadARow) {
    struct Case {
        const char* name;
        std::vector<uint8_t> down;
        uint8_t select;
        uint8_t expected;
    };
    const Case cases[] = {
        {"row 8 with the space bar down", {DIK_SPACE}, 0x08, 0xFE},
        {"upper bits of port C are ignored", {DIK_SPACE}, 0xC8, 0xFE},
        {"0x5B selects row 11, unused", {DIK_SPACE, DIK_LSHIFT}, 0x5B, 0xFF},
        {"row 6 with control", {DIK_RCONTROL}, 0x06, 0xFD},
        {"row 0 with 7", {DIK_7}, 0xF0, 0x7F},
    };
    for (const Case& c : cases) {
        reset_keyboard_state();
        press(c.down);
        scan_host_keyboard();
        ppi_row_select_write(c.select);
        EXPECT_EQ(keyboard.key_row_select, c.select & 0x0F) << c.name;
        EXPECT_EQ(ppi_row_read(), c.expected) << c.name;
    }
}

// A byte to 0xAB with bit 7 clear takes the bit number from bits 1-3 and sets it when bit 0 is 1,
// clearing it otherwise. For example 0x07 has bit number 3 and bit 0 set, so 0x50 becomes 0x58 and
// row 8 is selected. 0x71 has bit number 0, so 0x00 becomes 0x01. Bytes with bit 7 set (0x82,
// 0x9B) leave port C unchanged.
TEST_F(KeyboardMatrix, PortCIsALatchThatBitSetResetChanges) {
    // Writes to 0xAA (whole byte) or 0xAB (bit set/reset or mode set), then what 0xAA reads back
    // and the row that 0xA9 reads with the space bar (row 8 bit 0) down.
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> writes;  // port, value
        uint8_t port_c;
        uint8_t row;
    };
    const Case cases[] = {
        {"0xAA reads back the byte written", {{0xAA, 0x5B}}, 0x5B, 0xFF},
        {"0x07 sets bit 3: row 8", {{0xAA, 0x50}, {0xAB, 0x07}}, 0x58, 0xFE},
        {"0x06 resets bit 3 again", {{0xAA, 0x58}, {0xAB, 0x06}}, 0x50, 0xFF},
        {"0x0F sets bit 7, the click", {{0xAA, 0x08}, {0xAB, 0x0F}}, 0x88, 0xFE},
        {"0x0C resets bit 6, the CAPS lamp", {{0xAA, 0xC8}, {0xAB, 0x0C}}, 0x88, 0xFE},
        {"bits 4-6 of a set/reset byte are ignored", {{0xAA, 0x00}, {0xAB, 0x71}}, 0x01, 0xFF},
        {"a mode set changes nothing", {{0xAA, 0x48}, {0xAB, 0x82}, {0xAB, 0x9B}}, 0x48, 0xFE},
    };
    for (const Case& c : cases) {
        reset_keyboard_state();
        press({DIK_SPACE});
        scan_host_keyboard();
        // The writes run in order, because a set/reset changes the byte that the previous write
        // left in port C.
        for (const auto& [port, value] : c.writes) {
            if (port == 0xAA) ppi_row_select_write(value);
            else ppi_control_write(value);
        }
        EXPECT_EQ(keyboard.ppi_port_c, c.port_c) << c.name;
        EXPECT_EQ(ppi_port_c_read(), c.port_c) << c.name;
        EXPECT_EQ(ppi_row_read(), c.row) << c.name;
    }
}

// A failed read keeps the rows of the last good scan and asks the host once to acquire the
// keyboard. A later good read takes the new snapshot and asks for nothing more.
TEST_F(KeyboardMatrix, AFailedReadKeepsTheLastRowsAndAsksToAcquire) {
    press({DIK_A});
    scan_host_keyboard();
    ASSERT_EQ(keyboard.key_rows[2], 0xBF);

    // Focus lost while A is down: the release is not seen until a read succeeds again.
    host_.keyboard_acquired = false;
    // B goes down and A up while the read fails, and neither change may reach row 2.
    host_.release_all_keys();
    host_.set_key(DIK_B, true);
    scan_host_keyboard();
    EXPECT_EQ(keyboard.key_rows[2], 0xBF);
    EXPECT_EQ(host_.acquire_requests, 1);

    host_.keyboard_acquired = true;
    press({});
    scan_host_keyboard();
    EXPECT_EQ(keyboard.key_rows[2], 0xFF);
    EXPECT_EQ(host_.acquire_requests, 1);
}

// The row from dik_row is masked with 0x0F (0x18 gives 8, 0xFF gives 15, 0x10 gives 0), and the
// bits set in dik_mask are the ones cleared: mask 0x04 gives 0xFB.
TEST_F(KeyboardMatrix, RowsAboveFifteenAreMaskedToFourBits) {
    // Only a loaded configuration file can hold such rows.
    struct Case {
        const char* name;
        uint8_t row;
        uint8_t mask;
        int expected_row;
        uint8_t expected;
    };
    const Case cases[] = {
        {"0x18 is row 8", 0x18, 0x04, 8, 0xFB},
        {"0xFF is row 15", 0xFF, 0x80, 15, 0x7F},
        {"0x10 is row 0", 0x10, 0x01, 0, 0xFE},
    };
    for (const Case& c : cases) {
        reset_keyboard_state();
        // The reset at the start of each case restores the built-in tables, so this change to F12
        // does not reach the next case.
        dik_row[DIK_F12] = c.row;
        dik_mask[DIK_F12] = c.mask;
        press({DIK_F12});
        scan_host_keyboard();
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(keyboard.key_rows[r], r == c.expected_row ? c.expected : 0xFF)
                << c.name << ", row " << r;
    }
}

TEST_F(KeyboardMatrix, ResetLiftsEveryKeyAndSelectsRowZero) {
    press({DIK_SPACE, DIK_Q});
    scan_host_keyboard();
    ppi_row_select_write(0x07);
    // This spoils the built-in map on purpose, so the check below shows that the reset rebuilds
    // it.
    dik_mask[DIK_SPACE] = 0;
    reset_keyboard_state();
    EXPECT_EQ(keyboard.key_row_select, 0);
    EXPECT_EQ(keyboard.ppi_port_c, 0);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(keyboard.key_rows[r], 0xFF) << "row " << r;
    EXPECT_EQ(dik_mask[DIK_SPACE], 0x01) << "the built-in map is back";
}

}  // namespace
}  // namespace kelvo
