// The directory mount on generated directories: many files, empty and large ones, names with
// dots, spaces, non-ASCII bytes and great length, deep paths. A built image must be a sound FAT12
// volume holding exactly the files' bytes, and every warning must leave the disk in use alone.
// Input: depth and directory name lengths, a file count, then per file a name (length byte and
// bytes) and a size word. File number f holds the byte f repeated.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;
using namespace kelvo;

namespace {

uint32_t fat12(const uint8_t* fat, uint32_t n) {
    const uint8_t* p = fat + 3 * (n / 2);
    return (n & 1) ? (p[1] >> 4) | (p[2] << 4) : p[0] | ((p[1] & 0x0F) << 8);
}

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Every entry's chain stays on the disk, owns its clusters alone, is as long as the file and
// holds the file's bytes; no cluster is in use without an entry.
void check_volume(const uint8_t* image, const std::vector<size_t>& sizes) {
    using kelvo_fuzz::require;
    require(std::memcmp(image, boot_sector_template, sizeof(boot_sector_template)) == 0,
            "boot sector");
    const mount_geometry g = read_mount_geometry(image);
    require(g.data_offset + static_cast<size_t>(g.clusters) * mount_cluster_size <= disk_image_size,
            "clusters beyond the disk");
    const uint8_t* fat = image + g.fat_offset;
    for (size_t copy = 1; copy < g.fat_count; ++copy)
        require(std::memcmp(fat, fat + copy * g.fat_size, g.fat_size) == 0, "FAT copies differ");
    std::vector<bool> owned(g.clusters + 2, false);
    size_t files = 0;
    for (size_t slot = 0; slot < g.root_entries; ++slot) {
        const uint8_t* entry = image + g.root_offset + slot * 32;
        if (entry[0] < 0x20 || entry[0] >= 0x80) continue;
        ++files;
        require(le(entry + 22, 2) == 0x1234 && le(entry + 24, 2) == 0x5678, "time stamp");
        const uint32_t size = le(entry + 28, 4);
        uint32_t cluster = le(entry + 26, 2);
        if (size == 0) {
            require(cluster == 0, "an empty file owns a cluster");
            continue;
        }
        const uint8_t owner = image[g.data_offset + (cluster - 2) * mount_cluster_size];
        require(owner < sizes.size() && sizes[owner] == size, "entry size differs from its file");
        size_t left = size;
        while (true) {
            require(cluster >= 2 && cluster < g.clusters + 2, "chain leaves the disk");
            require(!owned[cluster], "a cluster in two chains or a loop");
            owned[cluster] = true;
            const uint8_t* data = image + g.data_offset + (cluster - 2) * mount_cluster_size;
            const size_t here = std::min(left, mount_cluster_size);
            for (size_t i = 0; i < mount_cluster_size; ++i)
                require(data[i] == (i < here ? owner : 0), "cluster bytes differ from the file");
            left -= here;
            const uint32_t next = fat12(fat, cluster);
            if (left == 0) {
                require(next == 0xFFF, "chain longer than the file");
                break;
            }
            cluster = next;
        }
    }
    require(files <= sizes.size(), "more entries than files");
    for (uint32_t n = 2; n < g.clusters + 2; ++n)
        require((fat12(fat, n) == 0) == !owned[n], "cluster in use without an entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = kelvo_fuzz::scratch_directory("mount");
    std::error_code ec;
    fs::remove_all(root, ec);
    kelvo_fuzz::input_reader in(data, size);

    // Nest the mounted directory: up to 20 levels of up to 250-character names.
    fs::path dir = root;
    const int depth = in.byte() % 21;
    for (int i = 0; i < depth; ++i)
        dir /= std::string(1 + in.byte() % 250, static_cast<char>('a' + i % 26));
    fs::create_directories(dir, ec);
    if (ec) return 0;

    std::vector<size_t> sizes;
    size_t budget = 4 << 20;
    const int files = in.byte();
    for (int f = 0; f < files && !in.empty(); ++f) {
        std::string name;
        const int length = 1 + in.byte() % 255;
        for (int i = 0; i < length; ++i) {
            uint8_t c = in.byte();
            if (c == 0 || c == '/') c = '.';
            name += static_cast<char>(c);
        }
        // Sizes: mostly small, sometimes large enough to overflow the disk. A few megabytes in
        // all are plenty for that and keep within a small /dev/shm.
        const uint16_t raw = in.word();
        size_t file_size = (raw & 0x8000) ? static_cast<size_t>(raw & 0x7FFF) * 64 : raw % 2048;
        file_size = std::min(file_size, budget);
        budget -= file_size;
        sizes.push_back(file_size);
        if (name == "." || name == "..") continue;
        std::ofstream(dir / name, std::ios::binary) << std::string(file_size, static_cast<char>(f));
        // What the mount reads is what reached the file system (a full one writes less).
        const uintmax_t written = fs::file_size(dir / name, ec);
        if (!ec) sizes.back() = static_cast<size_t>(written);
    }

    reset_fdc_state();
    const mount_result built = build_mount_image(dir, {0x1234, 0x5678});
    if (built.ok) {
        kelvo_fuzz::require(built.image != nullptr, "a built mount without an image");
        check_volume(built.image.get(), sizes);
    } else {
        kelvo_fuzz::require(!built.message.empty(), "a refused mount without a message");
    }

    // The disk in use before a mount that warns must still be there afterwards.
    auto previous = std::make_unique<uint8_t[]>(disk_image_size);
    previous[0] = 0xEB;
    install_disk_image(std::move(previous));
    const uint8_t* before = disk_image;
    const disk_result mounted = mount_directory(dir);
    kelvo_fuzz::require(mounted.ok == built.ok, "mounting disagrees with building");
    if (!mounted.ok) {
        kelvo_fuzz::require(disk_image == before && disk_image[0] == 0xEB,
                            "a warning replaced the disk");
        kelvo_fuzz::require(mounted.kind == message_kind::warning, "mount problems are warnings");
    }
    fs::remove_all(root, ec);
    return 0;
}
