// Host-side services shared by the front ends (the desktop program and kelvo-run): today the
// cartridges and disk images packed in .zip and .gz archives.
//
// Archives are read with libarchive. A member is read whole into memory but never past the
// largest image of its kind, so a hostile archive (a member that inflates without end) costs at
// most that much memory. Nothing here touches the machine: the caller hands the bytes to
// load_cartridge_bytes or load_disk_image_bytes, which check them before anything changes.
//
// Use: is_archive_name picks the path; list_archive_images says what is inside; choose_member
// picks one image of the wanted kind (or the front end asks the user); read_archive_member
// reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

enum class image_kind { unknown, cartridge, disk };

// The largest cartridge image any cartridge type takes (a 2 MB MegaROM).
constexpr size_t largest_cartridge_size = 2 * 1024 * 1024;

// What a file name says: .rom, .mx1, .mx2 a cartridge; .dsk a disk image (any letter case).
image_kind image_kind_of_name(std::string_view name);
// The most bytes an image of `kind` can have; for unknown, the larger of the two.
size_t largest_image_size(image_kind kind);
// "cartridge (.rom)" or "disk image (.dsk)", for messages.
std::string image_kind_text(image_kind kind);

// Whether the name is that of an archive read here: .zip or .gz, any letter case.
bool is_archive_name(std::string_view path);

struct archive_member {
    std::string name;  // the path inside the archive; for .gz the archive's own name less ".gz"
    image_kind kind;   // by the name; unknown for other files
};

// What an archive holds. On failure `message` names the archive and the reason.
struct archive_listing {
    bool ok = false;
    std::string message;
    std::vector<archive_member> members;  // regular files, in archive order
    bool single_stream = false;           // a .gz: one member whatever its name says
};

// Lists the regular files of `archive` (directories and links left out).
archive_listing list_archive_images(const std::filesystem::path& archive);

// The members that can be loaded as `wanted` (unknown: as either kind). A .gz's one member
// counts as the wanted kind when its name says nothing.
std::vector<archive_member> images_of_kind(const archive_listing& listing, image_kind wanted);

// The member to load without asking anyone: the one named `name` (compared exactly, then
// ignoring letter case) or, when `name` is empty, the only image of `wanted`. False with `error`
// naming the archive and the reason (none, several, no such member).
bool choose_member(const std::filesystem::path& archive, const archive_listing& listing,
                   image_kind wanted, const std::string& name, archive_member& chosen,
                   std::string& error);

// A member read into memory, or why not (`message` names the archive, the member and the reason).
struct archive_image {
    bool ok = false;
    std::string message;
    std::vector<uint8_t> bytes;
};

// Reads member `name` of `archive`; refuses it as soon as it passes `limit` bytes.
archive_image read_archive_member(const std::filesystem::path& archive, const std::string& name,
                                  size_t limit);

// For front ends that cannot ask the user: lists `archive`, chooses as choose_member does and
// reads the choice, at most the largest image of its kind.
archive_image read_archive_image(const std::filesystem::path& archive, const std::string& member,
                                 image_kind wanted);

// "FILE.zip:MEMBER" split at the first ".zip:" or ".gz:"; a text without one, or one that names
// an existing file as a whole, is all archive (or plain file) and no member.
struct archive_path {
    std::string file;
    std::string member;
};
archive_path split_archive_path(const std::string& text);

}  // namespace kelvo
