// The disk in drive A: and the checked ways of changing it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "disk/disk.h"

namespace kelvo {

const uint8_t* disk_image = nullptr;

namespace {

// Owns what `disk_image` points at.
std::unique_ptr<uint8_t[]> installed_image;

std::string errno_text(int error) {
    return std::generic_category().message(error);
}

disk_result error_result(std::string message) {
    return {false, message_kind::error, std::move(message)};
}

disk_result not_a_dsk_file() {
    return error_result("Not a valid DSK file");
}

}  // namespace

void install_disk_image(std::unique_ptr<uint8_t[]> image) {
    installed_image = std::move(image);
    disk_image = installed_image.get();
}

disk_result load_disk_image_bytes(const uint8_t* data, size_t size) {
    if (size != disk_image_size) return not_a_dsk_file();
    auto image = std::make_unique<uint8_t[]>(disk_image_size);
    std::memcpy(image.get(), data, disk_image_size);
    install_disk_image(std::move(image));
    return {true, message_kind::error, {}};
}

disk_result load_disk_image_file(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return error_result("Cannot open the disk image \"" + path.string() +
                            "\": " + errno_text(errno) + ".");
    // One byte more than an image holds tells a longer file without reading all of it.
    auto image = std::make_unique<uint8_t[]>(disk_image_size + 1);
    size_t total = 0;
    while (total < disk_image_size + 1) {
        const size_t got = std::fread(image.get() + total, 1, disk_image_size + 1 - total, file);
        if (got == 0) break;
        total += got;
    }
    const int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_error)
        return error_result("Cannot read the disk image \"" + path.string() +
                            "\": " + errno_text(read_error) + ".");
    if (total != disk_image_size) return not_a_dsk_file();
    install_disk_image(std::move(image));
    return {true, message_kind::error, {}};
}

disk_result mount_directory(const std::filesystem::path& directory) {
    mount_result built = build_mount_image(directory);
    if (!built.ok) return {false, message_kind::warning, std::move(built.message)};
    install_disk_image(std::move(built.image));
    return {true, message_kind::warning, {}};
}

disk_result open_disk(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return mount_directory(path);
    return load_disk_image_file(path);
}

}  // namespace kelvo
