#include "keyboard/keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "files/files.h"

namespace kelvo {

namespace {

// The Normal table starts with the digits and holds a-z from row 2 bit 6 on; the Shift table
// holds A-Z at the same places. Every MSX BIOS keyboard layout that uses these rows agrees.
bool tables_at(const uint8_t* rom, size_t offset) {
    if (offset + character_tables_size > 32768) return false;
    const uint8_t* normal = rom + offset;
    const uint8_t* shift = normal + character_table_size;
    if (std::memcmp(normal, "0123456789", 10) != 0) return false;
    for (int i = 0; i < 26; ++i)
        if (normal[22 + i] != 'a' + i || shift[22 + i] != 'A' + i) return false;
    return true;
}

}  // namespace

std::optional<size_t> find_character_tables(const uint8_t* rom) {
    for (size_t offset : {msx_bios_character_tables, cbios_character_tables})
        if (tables_at(rom, offset)) return offset;
    return std::nullopt;
}

uint16_t font_address(const uint8_t* rom) { return static_cast<uint16_t>(rom[4] | (rom[5] << 8)); }

bool save_key_file(const std::string& path, const key_configuration& config, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = file_message("create", "keyboard configuration", path, std::strerror(errno));
        return false;
    }
    file.write(reinterpret_cast<const char*>(config.rows), sizeof(config.rows));
    file.write(reinterpret_cast<const char*>(config.masks), sizeof(config.masks));
    file.write(reinterpret_cast<const char*>(config.characters), sizeof(config.characters));
    file.close();
    if (!file) {
        error =
            file_message("write", "keyboard configuration", path, "the data could not be written");
        return false;
    }
    return true;
}

bool load_key_file(const std::string& path, key_configuration& config, std::string& error) {
    // A longer file gives its first 800 bytes; a shorter one fills as far as it goes.
    const file_read_result file =
        read_host_file(path, key_file_size, "keyboard configuration", over_size::read_prefix);
    if (!file.ok) {
        error = file.message;
        return false;
    }
    // In file order: rows, masks, characters; each as far as the file goes.
    uint8_t* targets[] = {config.rows, config.masks, config.characters};
    const size_t sizes[] = {sizeof(config.rows), sizeof(config.masks), sizeof(config.characters)};
    size_t at = 0;
    for (int i = 0; i < 3 && at < file.bytes.size(); ++i) {
        const size_t n = std::min(sizes[i], file.bytes.size() - at);
        std::memcpy(targets[i], file.bytes.data() + at, n);
        at += n;
    }
    return true;
}

}  // namespace kelvo
