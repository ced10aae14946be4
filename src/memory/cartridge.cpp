// Cartridges in slot 1: where an image goes by its header, and checked loading from a file.
//
// A load examines and reads the whole file before it touches the machine, so a refused or
// unreadable file leaves the running cartridge, the slot map and the processor as they were.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo {

namespace {

constexpr size_t cartridge_page_size = 8192;
constexpr size_t largest_cartridge = 32768;  // no bank switching, so at most the 32 KB we can map

// The inserted image, exactly as many bytes as the file had; null while no cartridge is in.
std::unique_ptr<uint8_t[]> cartridge_image;
size_t cartridge_image_size = 0;

bool acceptable_size(size_t size) {
    // A 0-byte file has no header to place by, so it is refused like any other wrong size.
    return size != 0 && size % cartridge_page_size == 0 && size <= largest_cartridge;
}

const char* const invalid_rom_message = "Not a valid ROM file";

void empty_slot_1() {
    for (page_entry& entry : slot_table[1]) entry = {empty_page, 1};
}

// Takes an accepted image: the old one goes only after slot 1 no longer points into it.
void insert(std::unique_ptr<uint8_t[]> image, size_t size) {
    empty_slot_1();
    cartridge_image = std::move(image);
    cartridge_image_size = size;
    place_cartridge(cartridge_image.get(), size);
    // The reset writes 0 to port 0xA8, which refreshes the processor's view of the slots.
    reset_cpu();
}

std::string file_error(const char* verb, const std::string& path, const std::string& reason) {
    return std::string("Cannot ") + verb + " cartridge file \"" + path + "\": " + reason;
}

}  // namespace

void place_cartridge(uint8_t* image, size_t size) {
    page_entry* pages = slot_table[1];
    const size_t image_pages = size / cartridge_page_size;
    const uint8_t init_high = image[3];
    const uint16_t text = static_cast<uint16_t>(image[8] | (image[9] << 8));

    if (size == cartridge_page_size) {
        for (int p = 0; p < 8; ++p) pages[p] = {image, 1};
    } else if (init_high != 0) {
        // The 16 KB window of the INIT address decides where the image starts, unmirrored.
        const size_t start = 2 * static_cast<size_t>(init_high >> 6);
        for (size_t i = 0; i < image_pages && start + i < 8; ++i)
            pages[start + i] = {image + i * cartridge_page_size, 1};
    } else if (text != 0) {
        // A BASIC program cartridge: its first 16 KB at 0x8000-0xBFFF, where BASIC text lives.
        pages[4] = {image, 1};
        pages[5] = {image + cartridge_page_size, 1};
    } else {
        for (int p = 0; p < 8; p += 2) {
            pages[p] = {image, 1};
            pages[p + 1] = {image + cartridge_page_size, 1};
        }
    }
}

cartridge_load_result load_cartridge_file(const std::string& path) {
    std::error_code error;
    const auto file_size = std::filesystem::file_size(path, error);
    if (error) {
        // Devices and pipes have no size to check; the library's reason for them is vague.
        std::error_code ignored;
        const bool special =
            std::filesystem::exists(path, ignored) && !std::filesystem::is_directory(path, ignored);
        return {false, file_error("open", path, special ? "not a regular file" : error.message())};
    }
    if (!acceptable_size(file_size)) return {false, invalid_rom_message};

    const size_t size = static_cast<size_t>(file_size);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {false, file_error("open", path, std::strerror(errno))};
    auto image = std::make_unique<uint8_t[]>(size);
    errno = 0;
    const size_t got = std::fread(image.get(), 1, size, file);
    const int read_errno = errno;
    const bool failed = std::ferror(file);
    // A file that grew or shrank since it was measured is not the file whose size was checked.
    const bool changed = !failed && (got != size || std::fgetc(file) != EOF);
    std::fclose(file);
    if (failed) return {false, file_error("read", path, std::strerror(read_errno))};
    if (changed) return {false, file_error("read", path, "it changed while it was read")};

    insert(std::move(image), size);
    return {true, {}};
}

cartridge_load_result load_cartridge_bytes(const uint8_t* data, size_t size) {
    if (!acceptable_size(size)) return {false, invalid_rom_message};
    auto image = std::make_unique<uint8_t[]>(size);
    std::memcpy(image.get(), data, size);
    insert(std::move(image), size);
    return {true, {}};
}

size_t cartridge_size() {
    return cartridge_image_size;
}

void reset_cartridge_state() {
    empty_slot_1();
    cartridge_image.reset();
    cartridge_image_size = 0;
}

}  // namespace kelvo
