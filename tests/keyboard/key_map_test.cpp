// The built-in host-key map, DirectInput key names, and typing characters through the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"

namespace kelvo {
namespace {

// A matrix place: the row index and the bit number within that row.
struct position {
    int row;
    int bit;
};

// Looks the name up and turns its one-bit mask into a bit number with countr_zero, so mask 0x20
// gives bit 5. An unknown name fails the test and returns -1, -1.
position mapped_position(const char* name) {
    const int code = dik_code_by_name(name);
    EXPECT_GE(code, 0) << name;
    if (code < 0) return {-1, -1};
    return {dik_row[code], std::countr_zero(static_cast<unsigned>(dik_mask[code]))};
}

// dik_row and dik_mask are tables indexed by scan code, filled by load_default_key_map. An
// unmapped code has mask 0 and row 0; a mapped one has exactly one bit in a row below 10. The 82
// codes cover all eight bits of rows 0-8 and bits 0-3 of row 9, which is 76 places; the other six
// codes are right-hand Shift and Control and the four numeric-pad arrows sharing places.
TEST(BuiltInKeyMap, MapsEightyTwoCodesOntoRowsZeroToNine) {
    load_default_key_map();
    int mapped = 0;
    uint8_t covered[16] = {};
    for (int code = 0; code < 256; ++code) {
        if (dik_mask[code] == 0) {
            EXPECT_EQ(dik_row[code], 0) << "unmapped code " << code;
            continue;
        }
        ++mapped;
        EXPECT_EQ(std::popcount(static_cast<unsigned>(dik_mask[code])), 1) << "code " << code;
        ASSERT_LT(dik_row[code], 10) << "code " << code;
        covered[dik_row[code]] |= dik_mask[code];
    }
    EXPECT_EQ(mapped, 82);
    for (int r = 0; r < 9; ++r) EXPECT_EQ(covered[r], 0xFF) << "row " << r;
    EXPECT_EQ(covered[9], 0x0F);
}

// A matrix index is row * 8 + bit: A is 22 (row 2 bit 6) and Z is 47 (row 5 bit 7). Digits take
// indexes 0-9, so 8 and 9 sit at row 1, bits 0 and 1.
TEST(BuiltInKeyMap, LettersAndDigitsFollowTheMsxOrder) {
    load_default_key_map();
    for (char c = 'A'; c <= 'Z'; ++c) {
        const int index = 22 + (c - 'A');  // A is row 2 bit 6, then on without gaps to Z
        const position p = mapped_position(std::string(1, c).c_str());
        EXPECT_EQ(p.row, index / 8) << c;
        EXPECT_EQ(p.bit, index % 8) << c;
    }
    for (char c = '0'; c <= '9'; ++c) {
        const int index = c - '0';
        const position p = mapped_position(std::string(1, c).c_str());
        EXPECT_EQ(p.row, index / 8) << c;
        EXPECT_EQ(p.bit, index % 8) << c;
    }
}

// Right-hand Shift and Control share the left keys' places. The arrows and numeric-pad 4, 8, 2 and
// 6 share row 8 bits 4-7, so two host keys press one matrix key.
TEST(BuiltInKeyMap, OtherKeysSitWhereTheMsxKeysAre) {
    load_default_key_map();
    struct Case {
        const char* name;
        position expected;
    };
    const Case cases[] = {
        {"MINUS", {1, 2}},    {"EQUALS", {1, 3}},    {"BACKSLASH", {1, 4}},  {"LBRACKET", {1, 5}},
        {"RBRACKET", {1, 6}}, {"SEMICOLON", {1, 7}}, {"APOSTROPHE", {2, 0}}, {"END", {2, 1}},
        {"COMMA", {2, 2}},    {"PERIOD", {2, 3}},    {"SLASH", {2, 4}},      {"GRAVE", {2, 5}},
        {"LSHIFT", {6, 0}},   {"RSHIFT", {6, 0}},    {"LCONTROL", {6, 1}},   {"RCONTROL", {6, 1}},
        {"LMENU", {6, 2}},    {"CAPITAL", {6, 3}},   {"RMENU", {6, 4}},      {"F1", {6, 5}},
        {"F2", {6, 6}},       {"F3", {6, 7}},        {"F4", {7, 0}},         {"F5", {7, 1}},
        {"ESCAPE", {7, 2}},   {"TAB", {7, 3}},       {"PRIOR", {7, 4}},      {"BACK", {7, 5}},
        {"NEXT", {7, 6}},     {"RETURN", {7, 7}},    {"SPACE", {8, 0}},      {"HOME", {8, 1}},
        {"INSERT", {8, 2}},   {"DELETE", {8, 3}},    {"LEFT", {8, 4}},       {"NUMPAD4", {8, 4}},
        {"UP", {8, 5}},       {"NUMPAD8", {8, 5}},   {"DOWN", {8, 6}},       {"NUMPAD2", {8, 6}},
        {"RIGHT", {8, 7}},    {"NUMPAD6", {8, 7}},   {"ADD", {9, 0}},        {"SUBTRACT", {9, 1}},
        {"MULTIPLY", {9, 2}}, {"DIVIDE", {9, 3}},
    };
    for (const Case& c : cases) {
        const position p = mapped_position(c.name);
        EXPECT_EQ(p.row, c.expected.row) << c.name;
        EXPECT_EQ(p.bit, c.expected.bit) << c.name;
    }
}

// Names match in any case and without the DIK_ prefix, and PGUP and BACKSPACE are accepted too. An
// empty name, an unknown one, or one with a trailing space gives -1.
TEST(DikNames, NamesWithoutThePrefixGiveScanCodes) {
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"SPACE", 0x39}, {"space", 0x39}, {"LSHIFT", 0x2A},    {"RETURN", 0x1C}, {"A", 0x1E},
        {"z", 0x2C},     {"0", 0x0B},     {"1", 0x02},         {"F1", 0x3B},     {"F12", 0x58},
        {"UP", 0xC8},    {"PGUP", 0xC9},  {"BACKSPACE", 0x0E}, {"ESCAPE", 0x01}, {"", -1},
        {"F13X", -1},    {"DIK_A", -1},   {"SPACE ", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(dik_code_by_name(c.name), c.code) << '"' << c.name << '"';
}

// dik_name gives one name per code, or empty for a code without one. More than 82 codes are named,
// so the names reach beyond the built-in map; code 0 has no name.
TEST(DikNames, EveryNamedCodeRoundTrips) {
    int named = 0;
    for (int code = 0; code < 256; ++code) {
        const std::string_view name = dik_name(static_cast<uint8_t>(code));
        if (name.empty()) continue;
        ++named;
        EXPECT_EQ(dik_code_by_name(name), code) << name;
    }
    // Every code of the built-in map has a name, so every mapped key can be pressed by name.
    load_default_key_map();
    for (int code = 0; code < 256; ++code)
        if (dik_mask[code]) {
            EXPECT_FALSE(dik_name(static_cast<uint8_t>(code)).empty()) << code;
        }
    EXPECT_GT(named, 82);
    EXPECT_TRUE(dik_name(0x00).empty());
}

// When Shift is needed it comes first in the list; characters with no key give an empty list.
TEST(TypingCharacters, GivesTheKeysToHold) {
    struct Case {
        const char* name;
        char c;
        std::vector<uint8_t> keys;
    };
    const Case cases[] = {
        {"lower-case letter", 'r', {DIK_R}},
        {"upper-case letter takes Shift", 'R', {DIK_LSHIFT, DIK_R}},
        {"digit 0", '0', {DIK_0}},
        {"digit 9", '9', {DIK_9}},
        {"space", ' ', {DIK_SPACE}},
        {"newline is RETURN", '\n', {DIK_RETURN}},
        {"shifted 0", ')', {DIK_LSHIFT, DIK_0}},
        {"shifted 2", '@', {DIK_LSHIFT, DIK_2}},
        {"shifted semicolon", ':', {DIK_LSHIFT, DIK_SEMICOLON}},
        {"shifted apostrophe", '"', {DIK_LSHIFT, DIK_APOSTROPHE}},
        {"backquote sits on END", '`', {DIK_END}},
        {"tilde is Shift+END", '~', {DIK_LSHIFT, DIK_END}},
        {"plain punctuation", '/', {DIK_SLASH}},
        {"tab is not text", '\t', {}},
        {"NUL", '\0', {}},
        {"non-ASCII byte", static_cast<char>(0xE9), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_for_character(c.c), c.keys) << c.name;
}

// The firmware decodes the matrix with its own tables: typing every printable character through
// the map and reading it back with C-BIOS's international table must give the same character.
TEST(TypingCharacters, EveryPrintableCharacterDecodesAsItselfOnCbios) {
    std::ifstream file("/usr/share/cbios/cbios_main_msx1.rom", std::ios::binary);
    ASSERT_TRUE(file) << "C-BIOS (Debian package cbios) is needed for this test";
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), {}};
    // Rows 0-5 without Shift, then with Shift, eight characters per row.
    const std::string start = "0123456789-=\\[];'`,./";
    // The table is found by searching for its first 21 characters rather than at a fixed address,
    // and 96 bytes (two sets of 48) must follow.
    const auto found = std::search(rom.begin(), rom.end(), start.begin(), start.end());
    ASSERT_NE(found, rom.end()) << "key table not found in C-BIOS";
    ASSERT_LE(found + 96, rom.end());
    const uint8_t* table = &*found;

    // Keys are held on a headless host and read by scan_host_keyboard into keyboard.key_rows,
    // where a held key is a cleared bit.
    HeadlessHost keyboard_host;
    set_host(&keyboard_host);
    reset_keyboard_state();
    for (int c = 0x21; c < 0x7F; ++c) {
        const std::vector<uint8_t> keys = keys_for_character(static_cast<char>(c));
        ASSERT_FALSE(keys.empty()) << static_cast<char>(c);
        // Released for each character so the keys held for the previous one do not add to this
        // scan.
        keyboard_host.release_all_keys();
        for (uint8_t code : keys) keyboard_host.set_key(code, true);
        scan_host_keyboard();

        // Shift is row 6 bit 0; that lies outside rows 0-5, so the loop below finds only the
        // character key.
        const bool shift = (keyboard.key_rows[6] & 0x01) == 0;
        int pressed = -1;
        for (int i = 0; i < 48; ++i)
            if ((keyboard.key_rows[i / 8] & (1 << (i % 8))) == 0) {
                EXPECT_EQ(pressed, -1) << "more than one key for " << static_cast<char>(c);
                pressed = i;
            }
        ASSERT_NE(pressed, -1) << static_cast<char>(c);
        // A shifted key reads from the second 48 bytes: ')' is Shift plus digit 0 at index 0, so
        // it reads table[48].
        EXPECT_EQ(table[(shift ? 48 : 0) + pressed], c) << static_cast<char>(c);
    }
}

}  // namespace
}  // namespace kelvo
