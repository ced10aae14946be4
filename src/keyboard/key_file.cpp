#include "keyboard/key_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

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
        error = "Cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    file.write(reinterpret_cast<const char*>(config.rows), sizeof(config.rows));
    file.write(reinterpret_cast<const char*>(config.masks), sizeof(config.masks));
    file.write(reinterpret_cast<const char*>(config.characters), sizeof(config.characters));
    file.close();
    if (!file) {
        error = "Cannot write " + path;
        return false;
    }
    return true;
}

bool load_key_file(const std::string& path, key_configuration& config, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t bytes[key_file_size];
    file.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    if (file.bad()) {
        error = "Cannot read " + path;
        return false;
    }
    const size_t got = static_cast<size_t>(file.gcount());
    // In file order: rows, masks, characters; each as far as the file goes.
    uint8_t* targets[] = {config.rows, config.masks, config.characters};
    const size_t sizes[] = {sizeof(config.rows), sizeof(config.masks), sizeof(config.characters)};
    size_t at = 0;
    for (int i = 0; i < 3 && at < got; ++i) {
        const size_t n = std::min(sizes[i], got - at);
        std::memcpy(targets[i], bytes + at, n);
        at += n;
    }
    return true;
}

}  // namespace kelvo
