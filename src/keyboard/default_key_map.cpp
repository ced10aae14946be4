// The built-in host-key map, and typing characters through it.
#include <array>
#include <cstring>

#include "keyboard/keyboard.h"

namespace kelvo {

namespace {

// One entry of the built-in map: a DirectInput scan code and the matrix place it presses. Several
// codes may share a place, such as both Shift keys at row 6 bit 0, or each arrow key with its
// numpad twin.
struct key_position {
    uint8_t code;
    uint8_t row;
    uint8_t bit;
};

// The digit keys follow the MSX order 0-7, 8-9, so row 0 bit 0 is DIK_0, not DIK_1.
constexpr std::array<key_position, 82> default_map = {{
    {DIK_0, 0, 0},          {DIK_1, 0, 1},        {DIK_2, 0, 2},        {DIK_3, 0, 3},
    {DIK_4, 0, 4},          {DIK_5, 0, 5},        {DIK_6, 0, 6},        {DIK_7, 0, 7},
    {DIK_8, 1, 0},          {DIK_9, 1, 1},        {DIK_MINUS, 1, 2},    {DIK_EQUALS, 1, 3},
    {DIK_BACKSLASH, 1, 4},  {DIK_LBRACKET, 1, 5}, {DIK_RBRACKET, 1, 6}, {DIK_SEMICOLON, 1, 7},
    {DIK_APOSTROPHE, 2, 0}, {DIK_END, 2, 1},      {DIK_COMMA, 2, 2},    {DIK_PERIOD, 2, 3},
    {DIK_SLASH, 2, 4},      {DIK_GRAVE, 2, 5},    {DIK_A, 2, 6},        {DIK_B, 2, 7},
    {DIK_C, 3, 0},          {DIK_D, 3, 1},        {DIK_E, 3, 2},        {DIK_F, 3, 3},
    {DIK_G, 3, 4},          {DIK_H, 3, 5},        {DIK_I, 3, 6},        {DIK_J, 3, 7},
    {DIK_K, 4, 0},          {DIK_L, 4, 1},        {DIK_M, 4, 2},        {DIK_N, 4, 3},
    {DIK_O, 4, 4},          {DIK_P, 4, 5},        {DIK_Q, 4, 6},        {DIK_R, 4, 7},
    {DIK_S, 5, 0},          {DIK_T, 5, 1},        {DIK_U, 5, 2},        {DIK_V, 5, 3},
    {DIK_W, 5, 4},          {DIK_X, 5, 5},        {DIK_Y, 5, 6},        {DIK_Z, 5, 7},
    {DIK_LSHIFT, 6, 0},     {DIK_RSHIFT, 6, 0},   {DIK_LCONTROL, 6, 1}, {DIK_RCONTROL, 6, 1},
    {DIK_LMENU, 6, 2},      {DIK_CAPITAL, 6, 3},  {DIK_RMENU, 6, 4},    {DIK_F1, 6, 5},
    {DIK_F2, 6, 6},         {DIK_F3, 6, 7},       {DIK_F4, 7, 0},       {DIK_F5, 7, 1},
    {DIK_ESCAPE, 7, 2},     {DIK_TAB, 7, 3},      {DIK_PRIOR, 7, 4},    {DIK_BACK, 7, 5},
    {DIK_NEXT, 7, 6},       {DIK_RETURN, 7, 7},   {DIK_SPACE, 8, 0},    {DIK_HOME, 8, 1},
    {DIK_INSERT, 8, 2},     {DIK_DELETE, 8, 3},   {DIK_LEFT, 8, 4},     {DIK_NUMPAD4, 8, 4},
    {DIK_UP, 8, 5},         {DIK_NUMPAD8, 8, 5},  {DIK_DOWN, 8, 6},     {DIK_NUMPAD2, 8, 6},
    {DIK_RIGHT, 8, 7},      {DIK_NUMPAD6, 8, 7},  {DIK_ADD, 9, 0},      {DIK_SUBTRACT, 9, 1},
    {DIK_MULTIPLY, 9, 2},   {DIK_DIVIDE, 9, 3},
}};

// What the international MSX keyboard prints on rows 0-5, without and with Shift, in bit order.
// Row 2 bit 5 is the dead (accent) key, which types nothing by itself.
struct row_legend {
    // Eight characters indexed by bit number. The '\0' at row 2 bit 5 marks the dead key, which
    // types nothing.
    const char* plain;
    const char* shifted;
};
constexpr row_legend legends[6] = {
    {"01234567", ")!@#$%^&"}, {"89-=\\[];", "*(_+|{}:"}, {"'`,./\0ab", "\"~<>?\0AB"},
    {"cdefghij", "CDEFGHIJ"}, {"klmnopqr", "KLMNOPQR"},  {"stuvwxyz", "STUVWXYZ"},
};

// The first scan code the built-in map puts at (row, bit).
uint8_t code_at(int row, int bit) {
    // A linear search where the first match wins. Where two codes share a place, the one listed
    // first in default_map is returned, e.g. DIK_LSHIFT rather than DIK_RSHIFT.
    for (const key_position& key : default_map)
        if (key.row == row && key.bit == bit) return key.code;
    // 0 when no entry holds that place. Every place in rows 0-5 has an entry, so
    // keys_for_character never receives 0.
    return 0;
}

}  // namespace

void load_default_key_map() {
    // Clearing both tables first leaves every scan code absent from default_map with mask 0,
    // meaning unmapped, even if an earlier map had set it.
    std::memset(dik_row, 0, sizeof(dik_row));
    std::memset(dik_mask, 0, sizeof(dik_mask));
    for (const key_position& key : default_map) {
        dik_row[key.code] = key.row;
        // The bit number becomes a one-bit mask. Example: DIK_A at (2, 6) gives dik_row 2 and
        // dik_mask 0x40.
        dik_mask[key.code] = static_cast<uint8_t>(1u << key.bit);
    }
}

std::vector<uint8_t> keys_for_character(char c) {
    if (c == ' ') return {DIK_SPACE};
    if (c == '\n') return {DIK_RETURN};
    // Checked before the loop because the legends use '\0' for the dead key; without this check,
    // '\0' would return that key's code.
    if (c == '\0') return {};
    // Rows 0-5 are searched in bit order, plain before shifted at each place, and the first hit
    // wins. Example: 'A' matches row 2 bit 6 shifted, giving {DIK_LSHIFT, DIK_A}.
    for (int row = 0; row < 6; ++row) {
        for (int bit = 0; bit < 8; ++bit) {
            if (legends[row].plain[bit] == c) return {code_at(row, bit)};
            if (legends[row].shifted[bit] == c) return {DIK_LSHIFT, code_at(row, bit)};
        }
    }
    // Reached for characters that no legend holds, such as a tab or any byte outside them.
    return {};
}

}  // namespace kelvo
