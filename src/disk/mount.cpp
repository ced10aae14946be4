// The directory mount: a FAT12 image of a host directory's regular files, built in memory.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "disk/disk.h"
#include "files/files.h"

namespace kelvo {

namespace {

constexpr size_t entry_size = 32;
constexpr size_t mount_total_sectors = 1440;
constexpr uint32_t sectors_per_cluster = 2;
constexpr uint32_t end_of_chain = 0xFFF;
constexpr uint8_t media_byte = 0xF9;
constexpr uint8_t deleted_entry = 0xE5;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* p, uint32_t value) {
    put16(p, value);
    put16(p + 2, value >> 16);
}

// Two 12-bit entries share three bytes; an even entry takes the first byte and the low nibble
// of the second, an odd one the high nibble of the second and the third byte.
uint32_t fat_entry(const uint8_t* fat, uint32_t n) {
    const uint8_t* p = fat + 3 * (n / 2);
    return (n & 1) ? (p[1] >> 4) | (p[2] << 4) : p[0] | ((p[1] & 0x0F) << 8);
}

void set_fat_entry(uint8_t* fat, uint32_t n, uint32_t value) {
    uint8_t* p = fat + 3 * (n / 2);
    if (n & 1) {
        p[1] = static_cast<uint8_t>((p[1] & 0x0F) | (value << 4));
        p[2] = static_cast<uint8_t>(value >> 4);
    } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

bool entry_in_use(const uint8_t* entry) { return entry[0] >= 0x20 && entry[0] < 0x80; }

uint8_t* cluster_data(uint8_t* image, const mount_geometry& g, uint32_t cluster) {
    return image + g.data_offset + (cluster - 2) * mount_cluster_size;
}

// Frees the chain of a deleted entry. The bound on the walk keeps a damaged chain from looping.
void free_chain(uint8_t* fat, const mount_geometry& g, uint32_t cluster) {
    for (uint32_t steps = 0; steps < g.clusters && cluster >= 2 && cluster < g.clusters + 2;
         ++steps) {
        const uint32_t next = fat_entry(fat, cluster);
        set_fat_entry(fat, cluster, 0);
        if (next == end_of_chain) break;
        cluster = next;
    }
}

// Removes every entry that carries `short_name`, so that a later host file replaces it.
void remove_namesakes(uint8_t* image, const mount_geometry& g, const std::string& short_name) {
    uint8_t* fat = image + g.fat_offset;
    for (size_t slot = 0; slot < g.root_entries; ++slot) {
        uint8_t* entry = image + g.root_offset + slot * entry_size;
        if (!entry_in_use(entry) || std::memcmp(entry, short_name.data(), 11) != 0) continue;
        // An empty file owns no cluster.
        if (get16(entry + 28) != 0 || get16(entry + 30) != 0) free_chain(fat, g, get16(entry + 26));
        entry[0] = deleted_entry;
    }
}

std::vector<uint32_t> free_clusters(const uint8_t* image, const mount_geometry& g) {
    std::vector<uint32_t> result;
    for (uint32_t n = 2; n < g.clusters + 2; ++n)
        if (fat_entry(image + g.fat_offset, n) == 0) result.push_back(n);
    return result;
}

uint8_t* free_slot(uint8_t* image, const mount_geometry& g) {
    for (size_t slot = 0; slot < g.root_entries; ++slot) {
        uint8_t* entry = image + g.root_offset + slot * entry_size;
        if (!entry_in_use(entry)) return entry;
    }
    return nullptr;
}

// Letters, digits and these marks can stand in an MSX-DOS short name.
char short_name_char(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
    if (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c)) return static_cast<char>(c);
    return '_';
}

// True when `path` (canonical) is `folder` (canonical) or lies below it.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (path.empty() || folder.empty()) return false;
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A trailing separator gives an empty last element.
        if (f->empty() && std::next(f) == folder.end()) break;
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

mount_geometry read_mount_geometry(const uint8_t* mount_image) {
    const size_t bytes_per_sector = get16(mount_image + 11);
    const size_t reserved = get16(mount_image + 14);
    const size_t fats = mount_image[16];
    const size_t root_entries = get16(mount_image + 17);
    const size_t sectors_per_fat = get16(mount_image + 22);
    mount_geometry g{};
    g.fat_offset = reserved * bytes_per_sector;
    g.fat_size = sectors_per_fat * bytes_per_sector;
    g.fat_count = fats;
    g.root_offset = g.fat_offset + fats * g.fat_size;
    g.root_entries = root_entries;
    g.data_offset = g.root_offset + root_entries * entry_size;
    const size_t data_sectors = mount_total_sectors - reserved - fats * sectors_per_fat -
                                root_entries * entry_size / bytes_per_sector;
    g.clusters = static_cast<uint32_t>(data_sectors / sectors_per_cluster);
    return g;
}

dos_timestamp dos_timestamp_of(const std::tm& local) {
    const int year = local.tm_year + 1900;
    if (year < 1980) return {0, 1 + 1 * 32};
    if (year > 2107) return {23 * 2048 + 59 * 32 + 29, 31 + 12 * 32 + 127 * 512};
    return {static_cast<uint16_t>(local.tm_sec / 2 + local.tm_min * 32 + local.tm_hour * 2048),
            static_cast<uint16_t>(local.tm_mday + (local.tm_mon + 1) * 32 + (year - 1980) * 512)};
}

dos_timestamp current_dos_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return dos_timestamp_of(local);
}

std::string short_name_of(const std::string& host_name) {
    std::string result(11, ' ');
    size_t position = 0;
    for (const char c : host_name) {
        if (c == '.') {
            // Only the text after the last dot is the extension.
            position = 8;
            std::fill(result.begin() + 8, result.end(), ' ');
        } else if (position <= 10) {
            result[position++] = short_name_char(static_cast<unsigned char>(c));
        }
    }
    return result;
}

add_file_result add_host_file(uint8_t* mount_image, const mount_geometry& geometry,
                              const std::filesystem::path& directory, const std::string& name,
                              dos_timestamp stamp, std::string& failure) {
    const std::string path = (directory / name).native();
    // Only a name within `directory`: a separator or a dot name would reach other files.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        failure = file_message("read", "file", path, "not a file name");
        return add_file_result::unreadable;
    }
    // Nothing larger than the whole data area can fit; one byte more tells a file that does not.
    file_read_result file = read_host_file(path, geometry.clusters * mount_cluster_size, "file");
    if (file.problem == file_problem::too_large) return add_file_result::too_big;
    if (!file.ok) {
        failure = std::move(file.message);
        return add_file_result::unreadable;
    }
    const std::vector<uint8_t>& bytes = file.bytes;
    const std::string short_name = short_name_of(name);
    remove_namesakes(mount_image, geometry, short_name);

    const std::vector<uint32_t> free = free_clusters(mount_image, geometry);
    if (bytes.size() > free.size() * mount_cluster_size) return add_file_result::too_big;

    uint8_t* entry = free_slot(mount_image, geometry);
    if (!entry) return add_file_result::too_many_files;

    uint8_t* fat = mount_image + geometry.fat_offset;
    const size_t cluster_count = (bytes.size() + mount_cluster_size - 1) / mount_cluster_size;
    for (size_t i = 0; i < cluster_count; ++i) {
        uint8_t* data = cluster_data(mount_image, geometry, free[i]);
        const size_t offset = i * mount_cluster_size;
        const size_t length = std::min(mount_cluster_size, bytes.size() - offset);
        std::memcpy(data, bytes.data() + offset, length);
        // A replaced namesake may have left its bytes in this cluster.
        std::memset(data + length, 0, mount_cluster_size - length);
        set_fat_entry(fat, free[i], i + 1 < cluster_count ? free[i + 1] : end_of_chain);
    }

    std::memset(entry, 0, entry_size);
    std::memcpy(entry, short_name.data(), 11);
    put16(entry + 22, stamp.time);
    put16(entry + 24, stamp.date);
    // An empty file owns no cluster, so its first cluster is 0.
    put16(entry + 26, cluster_count ? free[0] : 0);
    put32(entry + 28, static_cast<uint32_t>(bytes.size()));
    return add_file_result::added;
}

mount_result build_mount_image(const std::filesystem::path& directory, dos_timestamp stamp) {
    namespace fs = std::filesystem;
    mount_result result;
    auto mount_image = std::make_unique<uint8_t[]>(disk_image_size);
    std::memcpy(mount_image.get(), boot_sector_template, sizeof(boot_sector_template));
    const mount_geometry geometry = read_mount_geometry(mount_image.get());
    uint8_t* fat = mount_image.get() + geometry.fat_offset;
    fat[0] = media_byte;
    fat[1] = fat[2] = 0xFF;

    // Regular files only, read-only ones too; hidden (dot) files and subdirectories stay out.
    // Name order makes the result the same on every host.
    std::vector<std::string> names;
    std::error_code error;
    const fs::path inside = fs::weakly_canonical(directory, error);
    fs::directory_iterator it(directory, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.empty() || name[0] == '.' || !it->is_regular_file(ignored)) continue;
        if (it->is_symlink(ignored) && !lies_inside(fs::canonical(it->path(), ignored), inside)) {
            result.links_outside.push_back(name);
            continue;
        }
        names.push_back(name);
    }
    if (error) {
        result.message =
            "Cannot read the directory \"" + directory.string() + "\": " + error.message() + ".";
        return result;
    }
    std::sort(names.begin(), names.end());

    // A later name replaces an earlier one with the same short name; the user hears which.
    std::map<std::string, std::string> holder_of_short_name;
    for (const std::string& name : names) {
        std::string failure;
        switch (add_host_file(mount_image.get(), geometry, directory, name, stamp, failure)) {
            case add_file_result::added: {
                std::string& holder = holder_of_short_name[short_name_of(name)];
                if (!holder.empty()) result.left_out.push_back(holder);
                holder = name;
                continue;
            }
            case add_file_result::too_big:
                result.message = "Directory is too big.\nThe files of \"" +
                                 printable_text(directory.string()) + "\" need more than the " +
                                 std::to_string(geometry.clusters) + " KB a disk holds.";
                return result;
            case add_file_result::too_many_files:
                result.message = "Directory has too many files.\n\"" +
                                 printable_text(directory.string()) + "\" holds more than the " +
                                 std::to_string(geometry.root_entries) + " files a disk holds.";
                return result;
            case add_file_result::unreadable: result.message = failure; return result;
        }
    }
    // The second FAT is a copy, as checkers of FAT volumes expect; MSX-DOS reads only the first.
    for (size_t copy = 1; copy < geometry.fat_count; ++copy)
        std::memcpy(fat + copy * geometry.fat_size, fat, geometry.fat_size);
    result.ok = true;
    result.image = std::move(mount_image);
    auto list = [&](std::vector<std::string>& names, const char* heading) {
        if (names.empty()) return;
        std::sort(names.begin(), names.end());
        if (!result.message.empty()) result.message += "\n";
        result.message += heading;
        for (const std::string& name : names) result.message += "\n" + printable_text(name);
    };
    list(result.left_out,
         "These files have the same MSX-DOS name as another file and were left out:");
    list(result.links_outside,
         "These files are links to files outside the folder and were left out:");
    return result;
}

}  // namespace kelvo
