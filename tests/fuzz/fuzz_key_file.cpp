// .key files of any length, loaded and applied as the keyboard dialog applies them (rows to four
// bits, masks, and the character tables when the firmware has them), then host keys scanned into
// the matrix and every row read through the PPI ports.
// Input: a count of held host keys, their scan codes, then the file's bytes.
#include <cstdio>
#include <fstream>

#include "fuzz_support.h"
#include "keyboard/keyboard.h"

namespace {

using namespace kelvo;
using kelvo_fuzz::require;

key_configuration before, config;

// The file the target writes, removed when the run ends.
struct scratch_file {
    std::string path = kelvo_fuzz::scratch_directory("key").string() + ".key";
    ~scratch_file() { std::remove(path.c_str()); }
};
static_assert(sizeof(key_configuration) == key_file_size, "the file is the configuration's bytes");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const scratch_file file;
    const std::string& path = file.path;
    kelvo_fuzz::firmware_loaded();
    set_host(&kelvo_fuzz::fuzz_host());
    std::memcpy(main_rom, kelvo_fuzz::firmware_copy(), sizeof(main_rom));
    reset_keyboard_state();
    const std::optional<size_t> tables = find_character_tables(main_rom);

    kelvo_fuzz::input_reader in(data, size);
    HeadlessHost& host = kelvo_fuzz::fuzz_host();
    host.release_all_keys();
    const int held = in.byte() % 32;
    for (int i = 0; i < held; ++i) host.set_key(in.byte(), true);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(in.rest()),
               static_cast<std::streamsize>(in.rest_size()));

    // What the dialog starts from: the map in use and the firmware's tables.
    std::memcpy(config.rows, dik_row, sizeof(config.rows));
    std::memcpy(config.masks, dik_mask, sizeof(config.masks));
    std::memset(config.characters, 0xA5, sizeof(config.characters));
    if (tables) std::memcpy(config.characters, main_rom + *tables, character_tables_size);
    std::memcpy(&before, &config, sizeof(config));
    std::string error;
    require(load_key_file(path, config, error), "a readable .key file refused");
    // The file fills the configuration in order as far as it goes; the rest stays.
    const size_t n = std::min(in.rest_size(), key_file_size);
    const auto* loaded = reinterpret_cast<const uint8_t*>(&config);
    const auto* old = reinterpret_cast<const uint8_t*>(&before);
    require(std::memcmp(loaded, in.rest(), n) == 0, "the file's bytes were not loaded in order");
    require(std::memcmp(loaded + n, old + n, key_file_size - n) == 0,
            "bytes past the file's end changed");

    for (int k = 0; k < 256; ++k) dik_row[k] = config.rows[k] & 0x0F;
    std::memcpy(dik_mask, config.masks, sizeof(dik_mask));
    if (tables) std::memcpy(main_rom + *tables, config.characters, character_tables_size);

    scan_host_keyboard();
    uint8_t expected[16];
    std::memset(expected, 0xFF, sizeof(expected));
    uint8_t keys[256];
    host.read_key_state(keys);
    for (int k = 0; k < 256; ++k)
        if (keys[k] & 0x80) expected[dik_row[k]] &= static_cast<uint8_t>(~dik_mask[k]);
    for (int r = 0; r < 16; ++r) {
        // The upper four bits of port 0xAA drive nothing here.
        ppi_row_select_write(static_cast<uint8_t>(r | (in.byte() & 0xF0)));
        require(ppi_row_read() == expected[r], "a matrix row differs from the keys held");
    }
    return 0;
}
