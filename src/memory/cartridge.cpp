// Cartridges in slot 1: where an image goes by its header or its mapper, and checked loading
// from a file.
//
// A load examines and reads the whole file before it touches the machine, so a refused or
// unreadable file leaves the running cartridge, the slot map and the processor as they were.
#include <cstring>
#include <filesystem>
#include <memory>

#include "files/files.h"
#include "memory/mapper.h"
#include "memory/memory.h"

namespace kelvo {

void (*cartridge_reset)() = reset_slots;

namespace {

constexpr size_t cartridge_page_size = 8192;
constexpr size_t largest_unswitched = 32768;  // placed by the header rules
constexpr size_t largest_plain = 65536;       // all of slot 1

// The inserted image, padded with 0xFF to whole 16 KB segments; null while no cartridge is in.
std::unique_ptr<uint8_t[]> cartridge_image;
size_t cartridge_image_size = 0;
size_t cartridge_padded_size = 0;
std::string cartridge_file_name;

// Images are kept padded with 0xFF to whole 16 KB segments, so a 16 KB bank never reads past them.
size_t padded_size(size_t size) { return (size + 16383) / 16384 * 16384; }

// Why an image of `size` bytes cannot be a cartridge; empty when it can.
std::string size_problem(size_t size) {
    const std::string accepted = "; a cartridge image is 8 KB to 2 MB in whole 8 KB pages";
    if (size == 0) return "the file is empty" + accepted;
    if (size % cartridge_page_size != 0)
        return std::to_string(size) + " bytes is not a whole number of 8 KB pages" + accepted;
    if (size > largest_cartridge) return std::to_string(size) + " bytes is more than 2 MB";
    return {};
}

cartridge_load_result refusal(const std::string& name, const std::string& reason) {
    std::string message = "Not a valid ROM file\n\n";
    if (!name.empty()) message += "\"" + name + "\": ";
    return {false, message + reason + "."};
}

void empty_slot_1() {
    for (page_entry& entry : slot_table[1]) entry = {empty_page, page_rom};
}

// A plain cartridge of more than 32 KB covers slot 1 from 0x0000 when its header is at 0x4000
// (and not at the start), otherwise from 0x4000 on, as far as the slot goes.
void place_plain(uint8_t* image, size_t size) {
    const bool header_at_4000 = image[0x4000] == 'A' && image[0x4001] == 'B';
    const bool header_at_start = image[0] == 'A' && image[1] == 'B';
    const size_t start = header_at_4000 && !header_at_start ? 0 : 2;
    for (size_t i = 0; i < size / cartridge_page_size && start + i < 8; ++i)
        slot_table[1][start + i] = {image + i * cartridge_page_size, page_rom};
}

// Takes an accepted image: the old one goes only after slot 1 no longer points into it.
void insert(std::unique_ptr<uint8_t[]> image, size_t size, mapper_type type, std::string name) {
    empty_slot_1();
    detach_mapper();
    cartridge_image = std::move(image);
    cartridge_image_size = size;
    cartridge_padded_size = padded_size(size);
    cartridge_file_name = std::move(name);
    if (type != mapper_type::plain) attach_mapper(cartridge_image.get(), size, type);
    else if (size <= largest_unswitched) place_cartridge(cartridge_image.get(), size);
    else place_plain(cartridge_image.get(), size);
    // The reset writes 0 to port 0xA8, which refreshes the processor's view of the slots.
    cartridge_reset();
}

// Checks the size and the type for it, copies the image into a padded buffer and inserts it.
cartridge_load_result accept(const uint8_t* data, size_t size, std::optional<mapper_type> chosen,
                             const std::string& name, const std::string& shown_name) {
    if (const std::string problem = size_problem(size); !problem.empty())
        return refusal(shown_name, problem);
    const mapper_guess guess = chosen ? mapper_guess{*chosen, false} : guess_mapper(data, size);
    const mapper_type type = guess.type;
    if (type == mapper_type::plain && size > largest_plain)
        return refusal(shown_name, std::to_string(size / 1024) +
                                       " KB is more than a cartridge without a mapper holds "
                                       "(64 KB); choose a mapper type");
    const size_t padded = padded_size(size);
    auto image = std::make_unique<uint8_t[]>(padded);
    std::memcpy(image.get(), data, size);
    std::memset(image.get() + size, 0xFF, padded - size);
    insert(std::move(image), size, type, name);
    return {true, {}, guess.uncertain};
}

}  // namespace

void place_cartridge(uint8_t* image, size_t size) {
    page_entry* pages = slot_table[1];
    const size_t image_pages = size / cartridge_page_size;
    const uint8_t init_high = image[3];
    const uint16_t text = static_cast<uint16_t>(image[8] | (image[9] << 8));

    if (size == cartridge_page_size) {
        for (int p = 0; p < 8; ++p) pages[p] = {image, page_rom};
    } else if (init_high != 0) {
        // The 16 KB window of the INIT address decides where the image starts, unmirrored.
        const size_t start = 2 * static_cast<size_t>(init_high >> 6);
        for (size_t i = 0; i < image_pages && start + i < 8; ++i)
            pages[start + i] = {image + i * cartridge_page_size, page_rom};
    } else if (text != 0) {
        // A BASIC program cartridge: its first 16 KB at 0x8000-0xBFFF, where BASIC text lives.
        pages[4] = {image, page_rom};
        pages[5] = {image + cartridge_page_size, page_rom};
    } else {
        for (int p = 0; p < 8; p += 2) {
            pages[p] = {image, page_rom};
            pages[p + 1] = {image + cartridge_page_size, page_rom};
        }
    }
}

cartridge_load_result load_cartridge_file(const std::string& path,
                                          std::optional<mapper_type> type) {
    file_read_result file = read_host_file(path, largest_cartridge, "cartridge");
    if (file.problem == file_problem::too_large)
        return refusal(path, std::to_string(file.size) + " bytes is more than 2 MB");
    if (!file.ok) return {false, std::move(file.message)};
    return accept(file.bytes.data(), file.bytes.size(), type,
                  std::filesystem::path(path).filename().string(), path);
}

cartridge_load_result load_cartridge_bytes(const uint8_t* data, size_t size,
                                           std::optional<mapper_type> type,
                                           const std::string& name) {
    return accept(data, size, type, name, name);
}

size_t cartridge_size() { return cartridge_image_size; }

const std::string& cartridge_name() { return cartridge_file_name; }

std::string cartridge_description() {
    if (!cartridge_image) return {};
    const std::string what = std::string(mapper_display_name(cartridge.type)) + ", " +
                             std::to_string(cartridge_image_size / 1024) + " KB";
    return cartridge_file_name.empty() ? what : cartridge_file_name + " (" + what + ")";
}

std::span<const uint8_t> cartridge_bytes() {
    return {cartridge_image.get(), cartridge_image ? cartridge_padded_size : 0};
}

bool cartridge_owns(const uint8_t* page) {
    const uint8_t* image = cartridge_image.get();
    return (image && page >= image &&
            page + cartridge_page_size <= image + cartridge_padded_size) ||
           is_scc_page(page);
}

void reset_cartridge_state() {
    empty_slot_1();
    detach_mapper();
    cartridge_image.reset();
    cartridge_image_size = cartridge_padded_size = 0;
    cartridge_file_name.clear();
}

}  // namespace kelvo
