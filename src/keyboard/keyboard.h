// The MSX keyboard matrix behind the 8255 PPI, and its translation from host keys.
//
// Sixteen rows of eight key bits (a clear bit = key down). Port 0xAA's low four bits select a
// row, port 0xA9 reads it. PPI port C is an output latch: port 0xAA writes it whole and reads it
// back, port 0xAB sets or resets one of its bits; its upper bits (cassette motor and out, CAPS
// lamp, key click) are kept for whoever drives those outputs (the machine wires the key click
// bit to the sound). Once per tick
// `set_key_rows` refills the rows from the host's 256-byte key snapshot, indexed by
// DirectInput (`DIK_`) scan code, through `dik_row`/`dik_mask`.
// Not emulated: PPI port B writes, the PPI's port directions (the mode-set form of 0xAB is
// accepted and changes nothing), joysticks.
//
// Use: `reset_keyboard_state` (which loads the built-in map), wire the two port handlers, hand
// the host's keys to `set_key_rows` at the start of every tick. Front ends and tools name host keys with
// `dik_code_by_name` and type text with `keys_for_character`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/keyboard_layout.h"

namespace kelvo {

// The matrix and the PPI's row selection; a value-initialised record is the power-on state.
struct KeyboardState {
    // Row r bit b is 0 while a host key mapped to (r, b) is down.
    uint8_t key_rows[16]{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The row chosen through port C, 0-15: always `ppi_port_c` AND 0x0F.
    uint8_t key_row_select = 0;
    // PPI port C's output latch, as last written through port 0xAA or changed through 0xAB.
    // Bits 0-3 keyboard row, 4 cassette motor off, 5 cassette out, 6 CAPS lamp off, 7 key click.
    uint8_t ppi_port_c = 0;

    bool operator==(const KeyboardState&) const = default;
};

extern KeyboardState keyboard;

// The record's fields a save state keeps, in file order; `f` is called on each. A new field goes
// at the end (older files still read), and the size check below fails the build until it has.
template <class F>
void keyboard_fields(F& f, KeyboardState& s) {
    f(s.key_rows), f(s.key_row_select), f(s.ppi_port_c);
}
static_assert(sizeof(KeyboardState) == 18, "KeyboardState changed: update keyboard_fields");
// For each scan code, the row it presses (only the low four bits are used).
extern uint8_t dik_row[256];
// For each scan code, the bits it clears in its row; 0 = not mapped.
extern uint8_t dik_mask[256];

// OUT handler of port 0xAA: latches port C whole, which selects row value AND 0x0F.
void ppi_row_select_write(uint8_t value);
// IN handler of port 0xAA: port C's latch as last written.
uint8_t ppi_port_c_read();
// OUT handler of port 0xAB: with bit 7 clear, sets (bit 0 = 1) or resets bit (bits 1-3) of
// port C; with bit 7 set, a mode set, which changes nothing here.
void ppi_control_write(uint8_t value);
// IN handler of port 0xA9: the selected row.
uint8_t ppi_row_read();
// Refills `key_rows` from a key snapshot (bit 7 of `keys[code]` set = that scan code is down).
void set_key_rows(const uint8_t keys[256]);
// Clears both map tables, then enters the 82 scan codes of the built-in map.
void load_default_key_map();
// No key down, row 0 selected, and the built-in map loaded (the state the machine first runs in).
void reset_keyboard_state();

// ---- DirectInput scan codes ---------------------------------------------------------------

constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_1 = 0x02;
constexpr uint8_t DIK_2 = 0x03;
constexpr uint8_t DIK_3 = 0x04;
constexpr uint8_t DIK_4 = 0x05;
constexpr uint8_t DIK_5 = 0x06;
constexpr uint8_t DIK_6 = 0x07;
constexpr uint8_t DIK_7 = 0x08;
constexpr uint8_t DIK_8 = 0x09;
constexpr uint8_t DIK_9 = 0x0A;
constexpr uint8_t DIK_0 = 0x0B;
constexpr uint8_t DIK_MINUS = 0x0C;
constexpr uint8_t DIK_EQUALS = 0x0D;
constexpr uint8_t DIK_BACK = 0x0E;
constexpr uint8_t DIK_TAB = 0x0F;
constexpr uint8_t DIK_Q = 0x10;
constexpr uint8_t DIK_W = 0x11;
constexpr uint8_t DIK_E = 0x12;
constexpr uint8_t DIK_R = 0x13;
constexpr uint8_t DIK_T = 0x14;
constexpr uint8_t DIK_Y = 0x15;
constexpr uint8_t DIK_U = 0x16;
constexpr uint8_t DIK_I = 0x17;
constexpr uint8_t DIK_O = 0x18;
constexpr uint8_t DIK_P = 0x19;
constexpr uint8_t DIK_LBRACKET = 0x1A;
constexpr uint8_t DIK_RBRACKET = 0x1B;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_LCONTROL = 0x1D;
constexpr uint8_t DIK_A = 0x1E;
constexpr uint8_t DIK_S = 0x1F;
constexpr uint8_t DIK_D = 0x20;
constexpr uint8_t DIK_F = 0x21;
constexpr uint8_t DIK_G = 0x22;
constexpr uint8_t DIK_H = 0x23;
constexpr uint8_t DIK_J = 0x24;
constexpr uint8_t DIK_K = 0x25;
constexpr uint8_t DIK_L = 0x26;
constexpr uint8_t DIK_SEMICOLON = 0x27;
constexpr uint8_t DIK_APOSTROPHE = 0x28;
constexpr uint8_t DIK_GRAVE = 0x29;
constexpr uint8_t DIK_LSHIFT = 0x2A;
constexpr uint8_t DIK_BACKSLASH = 0x2B;
constexpr uint8_t DIK_Z = 0x2C;
constexpr uint8_t DIK_X = 0x2D;
constexpr uint8_t DIK_C = 0x2E;
constexpr uint8_t DIK_V = 0x2F;
constexpr uint8_t DIK_B = 0x30;
constexpr uint8_t DIK_N = 0x31;
constexpr uint8_t DIK_M = 0x32;
constexpr uint8_t DIK_COMMA = 0x33;
constexpr uint8_t DIK_PERIOD = 0x34;
constexpr uint8_t DIK_SLASH = 0x35;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_MULTIPLY = 0x37;
constexpr uint8_t DIK_LMENU = 0x38;
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_CAPITAL = 0x3A;
constexpr uint8_t DIK_F1 = 0x3B;
constexpr uint8_t DIK_F2 = 0x3C;
constexpr uint8_t DIK_F3 = 0x3D;
constexpr uint8_t DIK_F4 = 0x3E;
constexpr uint8_t DIK_F5 = 0x3F;
constexpr uint8_t DIK_F6 = 0x40;
constexpr uint8_t DIK_F7 = 0x41;
constexpr uint8_t DIK_F8 = 0x42;
constexpr uint8_t DIK_F9 = 0x43;
constexpr uint8_t DIK_F10 = 0x44;
constexpr uint8_t DIK_NUMLOCK = 0x45;
constexpr uint8_t DIK_SCROLL = 0x46;
constexpr uint8_t DIK_NUMPAD7 = 0x47;
constexpr uint8_t DIK_NUMPAD8 = 0x48;
constexpr uint8_t DIK_NUMPAD9 = 0x49;
constexpr uint8_t DIK_SUBTRACT = 0x4A;
constexpr uint8_t DIK_NUMPAD4 = 0x4B;
constexpr uint8_t DIK_NUMPAD5 = 0x4C;
constexpr uint8_t DIK_NUMPAD6 = 0x4D;
constexpr uint8_t DIK_ADD = 0x4E;
constexpr uint8_t DIK_NUMPAD1 = 0x4F;
constexpr uint8_t DIK_NUMPAD2 = 0x50;
constexpr uint8_t DIK_NUMPAD3 = 0x51;
constexpr uint8_t DIK_NUMPAD0 = 0x52;
constexpr uint8_t DIK_DECIMAL = 0x53;
constexpr uint8_t DIK_OEM_102 = 0x56;
constexpr uint8_t DIK_F11 = 0x57;
constexpr uint8_t DIK_F12 = 0x58;
constexpr uint8_t DIK_NUMPADENTER = 0x9C;
constexpr uint8_t DIK_RCONTROL = 0x9D;
constexpr uint8_t DIK_DIVIDE = 0xB5;
constexpr uint8_t DIK_SYSRQ = 0xB7;
constexpr uint8_t DIK_RMENU = 0xB8;
constexpr uint8_t DIK_PAUSE = 0xC5;
constexpr uint8_t DIK_HOME = 0xC7;
constexpr uint8_t DIK_UP = 0xC8;
constexpr uint8_t DIK_PRIOR = 0xC9;
constexpr uint8_t DIK_LEFT = 0xCB;
constexpr uint8_t DIK_RIGHT = 0xCD;
constexpr uint8_t DIK_END = 0xCF;
constexpr uint8_t DIK_DOWN = 0xD0;
constexpr uint8_t DIK_NEXT = 0xD1;
constexpr uint8_t DIK_INSERT = 0xD2;
constexpr uint8_t DIK_DELETE = 0xD3;
constexpr uint8_t DIK_LWIN = 0xDB;
constexpr uint8_t DIK_RWIN = 0xDC;
constexpr uint8_t DIK_APPS = 0xDD;

// The scan code of a `DIK_` name given without its prefix ("SPACE", "LSHIFT", "A", "0", "F1";
// any letter case; DirectInput's aliases such as "BACKSPACE" or "PGUP" too); -1 if unknown.
int dik_code_by_name(std::string_view name);
// The name of a scan code without the prefix, or an empty view for a code without one.
std::string_view dik_name(uint8_t code);

// The scan codes to hold together to type `c` through the built-in map, Shift included where the
// MSX key needs it: letters (upper case with Shift), digits, space, '\n' as RETURN and the
// characters printed on the mapped MSX keys. Empty when the map cannot type `c`.
std::vector<uint8_t> keys_for_character(char c);

// ---- MSX keys by name ---------------------------------------------------------------------

// The MSX key of a name ("F1", "STOP", "SPACE", "RETURN", "A", "0", ";"; any letter case) as its
// matrix place, (row << 4) | bit; none if unknown.
std::optional<uint8_t> msx_key_by_name(std::string_view name);
// The name of the key at (row << 4) | bit, or an empty view where no key is.
std::string_view msx_key_name(uint8_t code);
// Every named key's place, digits first, then marks, letters and the special keys.
std::vector<uint8_t> msx_key_codes();

// Keys held down by something other than the host keyboard (a game controller's buttons), as
// bits of each row (set = held); the tick adds them to the rows it scans. Any thread writes.
extern std::atomic<uint8_t> held_matrix_keys[16];
// Keys held down by text being typed (a paste, kelvo-run's --type), as bits of each row.
extern std::atomic<uint8_t> typed_matrix_keys[16];
// Presses the keys of `held_matrix_keys` and `typed_matrix_keys` in `key_rows`, after the host's
// keys were scanned into them.
void add_held_matrix_keys();
// The rows the processor has read since the last `take_matrix_rows_read` (bit r: row r), so
// that typed text waits for the program's key scan. Not machine state: the machine's thread
// only.
extern uint16_t matrix_rows_read;
uint16_t take_matrix_rows_read();

// ---- Character tables and key files -------------------------------------------------------

// The keyboard configuration as data: the BIOS character tables inside the main ROM image, and
// the 800-byte .key file that saves a key map together with those tables.
//
// The six character tables (Normal, Shift, LGRA, LGRA+Shift, RGRA, RGRA+Shift; 48 bytes each,
// entry row x 8 + bit for matrix rows 0-5) sit at a firmware-dependent offset. They are found by
// their content (the digits and both cases of the letters where a BIOS keeps them), never
// assumed: a ROM whose layout is unknown is never written.

constexpr size_t character_table_size = 48;
constexpr size_t character_tables_size = 6 * character_table_size;
constexpr size_t key_file_size = 256 + 256 + character_tables_size;

// Offsets of the tables in a standard MSX1 BIOS and in C-BIOS.
constexpr size_t msx_bios_character_tables = 0x0DA5;
constexpr size_t cbios_character_tables = 0x268F;

// Where the character tables of this 32 KB main ROM image are, if it has them where a known
// firmware keeps them.
std::optional<size_t> find_character_tables(const uint8_t* main_rom_image);

// The address of the 8 x 8 font, as the ROM gives it in bytes 4-5.
uint16_t font_address(const uint8_t* main_rom_image);

// What the dialog edits and the file holds.
struct key_configuration {
    uint8_t rows[256];
    uint8_t masks[256];
    uint8_t characters[character_tables_size];
};

// Writes the 800 bytes; false with `error` set when the file cannot be created or written.
bool save_key_file(const std::string& path, const key_configuration& config, std::string& error);
// Reads up to 800 bytes into `config` in file order; a shorter file fills as far as it goes and
// leaves the rest as it was. False with `error` set when the file cannot be opened or read.
bool load_key_file(const std::string& path, key_configuration& config, std::string& error);

}  // namespace kelvo
