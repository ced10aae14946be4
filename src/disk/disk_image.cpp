// The disk in drive A: and the checked ways of changing it.
#include <cstring>

#include "disk/disk.h"
#include "files/files.h"

namespace kelvo {

// Always points into installed_image; only install_disk_image changes it, so the pointer and its
// owner stay in step.
const uint8_t* disk_image = nullptr;
size_t disk_image_length = 0;

namespace {

// Owns what `disk_image` points at.
std::unique_ptr<uint8_t[]> installed_image;
// Each install resets this to bytes or none, so the loaders below must name their file or folder
// after installing, not before.
disk_source installed_source;

disk_result error_result(std::string message) {
    return {false, message_kind::error, std::move(message)};
}

// The refusal of a wrong size: the words the user knows first, then the file, its size and
// what a disk image is.
disk_result not_a_dsk_file(const std::string& name, uint64_t size) {
    std::string message = "Not a valid DSK file\n\n";
    // With a name the text reads "\"a.dsk\": 1000 bytes; a disk image is exactly ..."; without
    // one, "A disk image is exactly ...".
    if (!name.empty()) message += "\"" + name + "\": " + std::to_string(size) + " bytes; a";
    else message += "A";
    return error_result(message + " disk image is exactly " + std::to_string(disk_image_size) +
                        " bytes (720 KB, double-sided) or " +
                        std::to_string(single_sided_disk_image_size) +
                        " bytes (360 KB, single-sided).");
}

}  // namespace

void install_disk_image(std::unique_ptr<uint8_t[]> image, size_t size) {
    installed_image = std::move(image);
    disk_image = installed_image.get();
    // A null image gives length 0 whatever size is passed, so data reads see no disk.
    disk_image_length = disk_image ? size : 0;
    installed_source = {disk_image ? disk_origin::bytes : disk_origin::none, {}};
}

const disk_source& installed_disk_source() { return installed_source; }

void set_disk_source(disk_source source) { installed_source = std::move(source); }

disk_result load_disk_image_bytes(const uint8_t* data, size_t size) {
    if (!is_disk_image_size(size)) return not_a_dsk_file({}, size);
    auto image = std::make_unique<uint8_t[]>(size);
    std::memcpy(image.get(), data, size);
    install_disk_image(std::move(image), size);
    return {true, message_kind::error, {}};
}

disk_result load_disk_image_file(const std::filesystem::path& path) {
    // Reads at most disk_image_size bytes; a larger file comes back as too_large and gets the
    // wrong-size message rather than a read failure.
    file_read_result file = read_host_file(path.native(), disk_image_size, "disk image");
    if (file.problem == file_problem::too_large) return not_a_dsk_file(path.string(), file.size);
    if (!file.ok) return error_result(std::move(file.message));
    // A smaller file of neither accepted size ends here.
    if (!is_disk_image_size(file.bytes.size()))
        return not_a_dsk_file(path.string(), file.bytes.size());
    disk_result loaded = load_disk_image_bytes(file.bytes.data(), file.bytes.size());
    if (loaded.ok) {
        std::error_code ignored;
        // If absolute fails its result is empty and the path is kept as given, so the source
        // always names the file.
        const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
        installed_source = {disk_origin::file, (absolute.empty() ? path : absolute).string()};
    }
    return loaded;
}

disk_result mount_directory(const std::filesystem::path& directory) {
    mount_result built = build_mount_image(directory);
    // Mount problems are warnings, failed or not.
    if (!built.ok) return {false, message_kind::warning, std::move(built.message)};
    // Default size disk_image_size, the size build_mount_image allocates.
    install_disk_image(std::move(built.image));
    installed_source = {disk_origin::mounted, directory.string()};
    return {true, message_kind::warning, std::move(built.message)};
}

disk_result open_disk(const std::filesystem::path& path) {
    std::error_code ignored;
    // An error from is_directory counts as not a directory, so a missing path gets the file
    // loader's read message.
    if (std::filesystem::is_directory(path, ignored)) return mount_directory(path);
    return load_disk_image_file(path);
}

}  // namespace kelvo
