// The directory mount on generated directories: many files, empty and large ones, names with
// dots, spaces, non-ASCII bytes and great length, deep paths. The built image must keep to its
// 737,280 bytes and every warning must leave the disk in use alone.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disk/disk.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("kelvo-fuzz-mount-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    kelvo_fuzz::input_reader in(data, size);

    // Nest the mounted directory: up to 20 levels of up to 250-character names.
    fs::path dir = root;
    const int depth = in.byte() % 21;
    for (int i = 0; i < depth; ++i) dir /= std::string(1 + in.byte() % 250, static_cast<char>('a' + i % 26));
    fs::create_directories(dir, ec);
    if (ec) return 0;

    const int files = in.byte();
    for (int f = 0; f < files && !in.empty(); ++f) {
        std::string name;
        const int length = 1 + in.byte() % 255;
        for (int i = 0; i < length; ++i) {
            uint8_t c = in.byte();
            if (c == 0 || c == '/') c = '.';
            name += static_cast<char>(c);
        }
        if (name == "." || name == "..") continue;
        // Sizes: mostly small, sometimes large enough to overflow the disk.
        const uint16_t raw = in.word();
        const size_t file_size = (raw & 0x8000) ? static_cast<size_t>(raw & 0x7FFF) * 64 : raw % 2048;
        std::ofstream(dir / name, std::ios::binary) << std::string(file_size, static_cast<char>(f));
    }

    kelvo::reset_fdc_state();
    const kelvo::mount_result built = kelvo::build_mount_image(dir, {0x1234, 0x5678});
    if (built.ok && !built.image) __builtin_trap();
    const kelvo::disk_result mounted = kelvo::mount_directory(dir);
    if (!mounted.ok && kelvo::disk_image != nullptr) __builtin_trap();
    fs::remove_all(root, ec);
    return 0;
}
