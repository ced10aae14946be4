// Reads a FAT12 volume back the way a disk operating system would, from its boot sector fields
// alone, and reports anything a consistent volume must not contain.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kelvo::test {

// One root-directory entry as read back, with the cluster chain followed from it and the bytes
// that chain holds.
struct fat12_file {
    std::string name;  // "NAME.EXT" as stored, trailing spaces removed
    uint32_t size = 0;
    // Zero for a file that owns no cluster; the chain walk below then stops before reading any
    // data.
    uint16_t first_cluster = 0;
    uint16_t time = 0, date = 0;
    std::vector<uint16_t> clusters;
    // The chain's whole clusters joined in order, cut to the file size once they reach it.
    std::vector<uint8_t> bytes;
};

struct fat12_volume {
    std::vector<std::string> errors;  // empty for a consistent volume
    std::vector<fat12_file> files;    // in directory order
    // Data clusters are numbered from 2, so valid cluster numbers run from 2 to clusters + 1.
    uint32_t clusters = 0;
    uint32_t free_clusters = 0;
};

inline fat12_volume read_fat12(const std::vector<uint8_t>& image) {
    fat12_volume v;
    auto word = [&](size_t at) { return static_cast<uint32_t>(image[at] | image[at + 1] << 8); };
    // Boot sector fields at their standard BPB offsets; the media byte at offset 21 is read later.
    const uint32_t sector = word(11), per_cluster = image[13], reserved = word(14),
                   fats = image[16], roots = word(17), total = word(19), per_fat = word(22);
    // A zero sector size or zero sectors per cluster would divide by zero below. A size mismatch
    // would put every later offset in the wrong place. So the reader stops here with this one
    // error and no files.
    if (sector == 0 || per_cluster == 0 || size_t{total} * sector != image.size()) {
        v.errors.push_back("boot sector geometry does not match the image size");
        return v;
    }
    // Layout is reserved sectors, then the FAT copies, then 32-byte root entries, then data. For
    // example, 512-byte sectors, 1 reserved sector, 2 FATs of 3 sectors and 112 entries give fat
    // 512, root 3584 and data 7168.
    const size_t fat = size_t{reserved} * sector;
    const size_t root = fat + size_t{fats} * per_fat * sector;
    const size_t data = root + size_t{roots} * 32;
    // A partial cluster at the end is dropped. For example, a 737280-byte image with data at 7168
    // and 1024-byte clusters gives (737280 - 7168) / 1024 = 713.
    v.clusters = static_cast<uint32_t>((image.size() - data) / (size_t{per_cluster} * sector));
    // Entries are 12 bits packed two per three bytes, and entry n starts at byte n * 3 / 2. An
    // even entry is the low 12 bits of that word and an odd one the high 12: entry 2 is the word
    // at 3 & 0xFFF, entry 3 is the word at 4 >> 4.
    auto next = [&](uint32_t n) {
        const uint32_t pair = word(fat + n * 3 / 2);
        return n % 2 ? pair >> 4 : pair & 0xFFF;
    };
    // Entry 0's low byte must repeat the media byte, and entry 1 must be 0xFFF.
    if (image[fat] != image[21] || next(1) != 0xFFF)
        v.errors.push_back("FAT does not start with the media byte");
    // Every further copy is compared byte by byte with the first; the break gives at most one
    // error per copy.
    for (uint32_t copy = 1; copy < fats; ++copy)
        for (size_t i = 0; i < size_t{per_fat} * sector; ++i)
            if (image[fat + copy * per_fat * sector + i] != image[fat + i]) {
                v.errors.push_back("FAT copy " + std::to_string(copy) + " differs");
                break;
            }

    // Clusters claimed by earlier chains. A second claim is a shared cluster, and the final scan
    // uses this set to tell lost clusters from owned ones.
    std::set<uint32_t> owned;
    std::set<std::string> names;
    for (uint32_t slot = 0; slot < roots; ++slot) {
        const uint8_t* e = &image[root + slot * 32];
        // A first byte of 0x00 ends the directory; 0xE5 marks a deleted entry, which is skipped.
        if (e[0] == 0x00) break;
        if (e[0] == 0xE5) continue;
        fat12_file f;
        std::string base(reinterpret_cast<const char*>(e), 8),
            ext(reinterpret_cast<const char*>(e + 8), 3);
        // For an all-space part, find_last_not_of gives npos, and npos + 1 wraps to 0, so the part
        // becomes empty.
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        // For example, "README  TXT" reads as README.TXT, and "ABC        " reads as ABC with no
        // dot.
        f.name = ext.empty() ? base : base + "." + ext;
        if (!names.insert(f.name).second) v.errors.push_back("two entries named " + f.name);
        f.size =
            static_cast<uint32_t>(word(root + slot * 32 + 28) | word(root + slot * 32 + 30) << 16);
        f.first_cluster = static_cast<uint16_t>(word(root + slot * 32 + 26));
        f.time = static_cast<uint16_t>(word(root + slot * 32 + 22));
        f.date = static_cast<uint16_t>(word(root + slot * 32 + 24));
        // The walk ends at a 0 entry or at an end-of-chain value of 0xFF8 or above.
        for (uint32_t c = f.first_cluster; c != 0 && c < 0xFF8; c = next(c)) {
            // A chain that loops back reaches a cluster already in owned, so this check also ends
            // it.
            if (c < 2 || c >= v.clusters + 2 || !owned.insert(c).second) {
                v.errors.push_back(f.name + ": bad or shared cluster " + std::to_string(c));
                break;
            }
            f.clusters.push_back(static_cast<uint16_t>(c));
            // For example, cluster 5 with 1024-byte clusters and data at 7168 starts at 7168 + 3 *
            // 1024 = 10240.
            const size_t at = data + size_t{c - 2} * per_cluster * sector;
            f.bytes.insert(f.bytes.end(), image.begin() + static_cast<long>(at),
                           image.begin() + static_cast<long>(at + size_t{per_cluster} * sector));
        }
        const size_t cluster_bytes = size_t{per_cluster} * sector;
        // The expected count is the size rounded up to whole clusters: 1025 bytes with 1024-byte
        // clusters need 2, and 0 bytes need 0.
        if (f.clusters.size() != (f.size + cluster_bytes - 1) / cluster_bytes)
            v.errors.push_back(f.name + ": chain length does not match the size");
        // A chain too short for the size leaves the bytes as read, without padding.
        if (f.bytes.size() >= f.size) f.bytes.resize(f.size);
        v.files.push_back(std::move(f));
    }
    // A data cluster with a nonzero entry that no directory chain reached is reported as lost.
    for (uint32_t c = 2; c < v.clusters + 2; ++c) {
        if (next(c) == 0) ++v.free_clusters;
        else if (!owned.count(c)) v.errors.push_back("cluster " + std::to_string(c) + " is lost");
    }
    return v;
}

}  // namespace kelvo::test
