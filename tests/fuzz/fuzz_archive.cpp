// Archives of any content through libarchive with our limits: listing and reading either refuse
// with a message or give an image no larger than its kind allows.
// Input: 1 byte of set-up (bit 0: a .gz, else a .zip; bits 1-2: the kind wanted), then the file.
#include <fstream>

#include "fuzz_support.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made = kelvo_fuzz::scratch_directory("archive");
        std::filesystem::create_directories(made);
        return made;
    }();
    const std::filesystem::path file = folder / ((data[0] & 1) ? "game.rom.gz" : "games.zip");
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const image_kind kinds[] = {image_kind::unknown, image_kind::cartridge, image_kind::disk,
                                image_kind::unknown};
    const image_kind wanted = kinds[(data[0] >> 1) & 3];

    const archive_listing listing = list_archive_images(file);
    kelvo_fuzz::require(listing.ok || !listing.message.empty(),
                        "a listing refused without a reason");
    const archive_image image = read_archive_image(file, {}, wanted);
    if (!image.ok) {
        kelvo_fuzz::require(!image.message.empty(), "an image refused without a reason");
        return 0;
    }
    kelvo_fuzz::require(image.bytes.size() <= largest_image_size(image_kind::unknown),
                        "an image larger than any the machine takes");
    if (wanted != image_kind::unknown)
        kelvo_fuzz::require(image.bytes.size() <= largest_image_size(wanted),
                            "an image larger than its kind allows");
    return 0;
}
