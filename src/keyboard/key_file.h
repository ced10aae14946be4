// The keyboard configuration as data: the BIOS character tables inside the main ROM image, and
// the 800-byte .key file that saves a key map together with those tables.
//
// The six character tables (Normal, Shift, LGRA, LGRA+Shift, RGRA, RGRA+Shift; 48 bytes each,
// entry row x 8 + bit for matrix rows 0-5) sit at a firmware-dependent offset. They are found by
// their content (the digits and both cases of the letters where a BIOS keeps them), never
// assumed: a ROM whose layout is unknown is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvo {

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
