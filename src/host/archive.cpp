// Cartridges and disk images inside .zip and .gz archives, read with libarchive.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "disk/disk.h"
#include "files/files.h"
#include "host/host.h"

namespace kelvo {

namespace {

// An archive listing more files than this is refused rather than held in memory.
constexpr size_t most_members = 10000;

// Lowers each byte with std::tolower, which makes the name matches below case-blind.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// True when name, lowered, ends with any of endings, so the endings must be given in lower case.
bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> endings) {
    const std::string low = lower(name);
    return std::any_of(endings.begin(), endings.end(),
                       [&](std::string_view end) { return low.ends_with(end); });
}

bool is_gzip_name(std::string_view name) { return ends_with_any(name, {".gz"}); }

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Why libarchive failed; it gives no text for some failures (an empty file).
std::string reason(archive* reader) {
    const char* why = archive_error_string(reader);
    return why ? why : "damaged archive";
}

// The deleter that lets archive_handle free the reader with archive_read_free when it goes.
struct archive_closer {
    void operator()(archive* a) const { archive_read_free(a); }
};
using archive_handle = std::unique_ptr<archive, archive_closer>;

// An open reader on `path`, or null with `error` set. The file comes from the one opener (a
// regular file, opened without blocking on a FIFO); a .gz is one compressed stream, anything
// else a .zip.
archive_handle open_archive(const std::filesystem::path& path, host_file& file,
                            std::string& error) {
    // open_host_file refuses a FIFO or directory before libarchive sees it. The host_file moves
    // into the caller's file, which must outlive the reader, because libarchive reads from its
    // descriptor.
    file_open_result opened = open_host_file(path.native(), "archive");
    if (!opened.ok) {
        error = std::move(opened.message);
        return nullptr;
    }
    file = std::move(opened.file);
    archive_handle reader(archive_read_new());
    if (!reader) {
        error = "Cannot read " + quoted(path) + ": out of memory.";
        return nullptr;
    }
    // A name ending in .gz, in any case, gets the gzip filter with the raw format, so the stream
    // decompresses into one member. Any other name is read only as zip.
    if (is_gzip_name(path.string())) {
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_raw(reader.get());
    } else {
        archive_read_support_format_zip(reader.get());
    }
    // libarchive reads through the descriptor in 64 KiB blocks.
    if (archive_read_open_fd(reader.get(), file.descriptor(), 64 * 1024) != ARCHIVE_OK) {
        error = "Cannot read " + quoted(path) + ": " + reason(reader.get()) + ".";
        return nullptr;
    }
    return reader;
}

// The next member's header; false at the end, or on a fault with `error` set.
bool next_member(archive* reader, archive_entry*& entry, const std::filesystem::path& path,
                 std::string& error) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return false;
    // Statuses at or above ARCHIVE_WARN are accepted, so a header read with a warning is still
    // used.
    if (status < ARCHIVE_WARN) {
        const char* why = archive_error_string(reader);
        error = "Cannot read " + quoted(path) + ": " + (why ? why : "damaged archive") + ".";
        return false;
    }
    // The raw reader takes any bytes as a stream; only a real gzip stream is an archive here.
    if (archive_format(reader) == ARCHIVE_FORMAT_RAW &&
        (archive_filter_count(reader) < 2 ||
         archive_filter_code(reader, 0) != ARCHIVE_FILTER_GZIP)) {
        error = "Cannot read " + quoted(path) + ": not a gzip file.";
        return false;
    }
    return true;
}

// The name a member goes by: a .gz stream is named after the archive.
std::string member_name(archive* reader, archive_entry* entry, const std::filesystem::path& path) {
    // A raw member is the .gz stream, named by the archive's file name less its last three
    // characters: Game.ROM.gz gives Game.ROM. open_archive picks raw only for names ending in .gz,
    // so those three are that suffix.
    if (archive_format(reader) == ARCHIVE_FORMAT_RAW) {
        const std::string name = path.filename().string();
        return name.substr(0, name.size() - 3);
    }
    const char* name = archive_entry_pathname(entry);
    // A member without a path name goes by the empty string.
    return name ? name : "";
}

}  // namespace

// The kind follows the name's ending alone, case-blind: .rom, .mx1 and .mx2 are cartridges, and
// .dsk is a disk.
image_kind image_kind_of_name(std::string_view name) {
    if (ends_with_any(name, {".rom", ".mx1", ".mx2"})) return image_kind::cartridge;
    if (ends_with_any(name, {".dsk"})) return image_kind::disk;
    return image_kind::unknown;
}

size_t largest_image_size(image_kind kind) {
    switch (kind) {
        case image_kind::cartridge: return largest_cartridge_size;
        case image_kind::disk: return disk_image_size;
        case image_kind::unknown: break;
    }
    // For an unknown kind the larger of the two limits applies, so only what neither kind could
    // take is refused.
    return std::max(largest_cartridge_size, disk_image_size);
}

std::string image_kind_text(image_kind kind) {
    switch (kind) {
        case image_kind::cartridge: return "cartridge (.rom)";
        case image_kind::disk: return "disk image (.dsk)";
        case image_kind::unknown: break;
    }
    return "cartridge (.rom) or disk image (.dsk)";
}

// The first member of a name is labelled by the name alone, and later ones as NAME#N: the second
// a.rom is a.rom#2.
std::string member_label(const archive_member& member) {
    return member.occurrence == 1 ? member.name
                                  : member.name + "#" + std::to_string(member.occurrence);
}

bool is_archive_name(std::string_view path) { return ends_with_any(path, {".zip", ".gz"}); }

// Walks every header once and records each regular file, or the single .gz stream, with its kind
// and its occurrence among equal names. No member data is kept.
archive_listing list_archive_images(const std::filesystem::path& path) {
    archive_listing listing;
    host_file file;
    archive_handle reader = open_archive(path, file, listing.message);
    if (!reader) return listing;
    archive_entry* entry = nullptr;
    while (next_member(reader.get(), entry, path, listing.message)) {
        listing.single_stream = archive_format(reader.get()) == ARCHIVE_FORMAT_RAW;
        if (listing.single_stream || archive_entry_filetype(entry) == AE_IFREG) {
            // The check runs before adding, so at most most_members entries are listed, and one
            // more fails the whole listing.
            if (listing.members.size() == most_members) {
                listing.message = "Cannot read " + quoted(path) + ": it holds more than " +
                                  std::to_string(most_members) + " files.";
                return listing;
            }
            std::string name = member_name(reader.get(), entry, path);
            const image_kind kind = image_kind_of_name(name);
            // occurrence is one plus the count of earlier members with exactly the same name, so
            // the third a.rom gets 3.
            const auto occurrence =
                1 + std::count_if(listing.members.begin(), listing.members.end(),
                                  [&](const archive_member& m) { return m.name == name; });
            listing.members.push_back({std::move(name), kind, static_cast<int>(occurrence)});
        }
        // A zip is read through its central directory, so skipping costs no inflating.
        if (!listing.single_stream && archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
            listing.message = "Cannot read " + quoted(path) + ": " + reason(reader.get()) + ".";
            return listing;
        }
        // A .gz holds one stream, so the walk ends after its first header without decompressing
        // it.
        if (listing.single_stream) break;
    }
    // ok only when no step wrote a message: next_member sets one on a fault, and a plain end of
    // the archive leaves it empty.
    listing.ok = listing.message.empty();
    return listing;
}

// Keeps members of the wanted kind, or of any known kind when wanted is unknown. A .gz stream
// whose name has no known ending is kept anyway and given the wanted kind.
std::vector<archive_member> images_of_kind(const archive_listing& listing, image_kind wanted) {
    std::vector<archive_member> found;
    for (const archive_member& member : listing.members) {
        const bool fits = member.kind != image_kind::unknown &&
                          (wanted == image_kind::unknown || member.kind == wanted);
        if (fits || (listing.single_stream && member.kind == image_kind::unknown))
            found.push_back({member.name, member.kind == image_kind::unknown ? wanted : member.kind,
                             member.occurrence});
    }
    return found;
}

bool choose_member(const std::filesystem::path& archive, const archive_listing& listing,
                   image_kind wanted, const std::string& name, archive_member& chosen,
                   std::string& error) {
    // A named member is found by an exact match first, and failing that by the first case-blind
    // match. Either way the bare name matches only the first occurrence, while NAME#N matches any
    // occurrence.
    if (!name.empty()) {
        const archive_member* loose = nullptr;
        for (const archive_member& member : listing.members) {
            // An exact match wins over an earlier loose one, because the loop keeps looking after
            // it records a loose candidate.
            if ((member.occurrence == 1 && member.name == name) || member_label(member) == name) {
                chosen = member;
                return true;
            }
            const bool alike = (member.occurrence == 1 && lower(member.name) == lower(name)) ||
                               lower(member_label(member)) == lower(name);
            if (!loose && alike) loose = &member;
        }
        if (loose) {
            chosen = *loose;
            return true;
        }
        error = quoted(archive) + " holds no file named \"" + name + "\".";
        return false;
    }
    // Without a name, exactly one image of the wanted kind must be present. None is an error, and
    // so is several, whose message lists each label and how to name one.
    const std::vector<archive_member> images = images_of_kind(listing, wanted);
    if (images.size() == 1) {
        chosen = images.front();
        return true;
    }
    if (images.empty()) {
        error = quoted(archive) + " holds no " + image_kind_text(wanted) + ".";
        return false;
    }
    error = quoted(archive) + " holds more than one " + image_kind_text(wanted) + ":";
    for (const archive_member& member : images) error += " \"" + member_label(member) + "\"";
    error += "; name one as " + archive.string() + ":NAME.";
    return false;
}

// Opens the archive again, walks it to the occurrence-th member called name, and reads that member
// whole into memory, refusing it if it exceeds limit bytes.
archive_image read_archive_member(const std::filesystem::path& path, const std::string& name,
                                  size_t limit, int occurrence) {
    archive_image image;
    host_file file;
    archive_handle reader = open_archive(path, file, image.message);
    if (!reader) return image;
    const std::string where = "\"" + name + "\" in " + quoted(path);
    archive_entry* entry = nullptr;
    int seen = 0;
    while (next_member(reader.get(), entry, path, image.message)) {
        // ++seen runs only for members with the name, so with occurrence 2 the first a.rom is
        // skipped and the second is read. A failed skip breaks out, and the message is made below.
        if (member_name(reader.get(), entry, path) != name || ++seen < occurrence) {
            if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) break;
            continue;
        }
        if (archive_entry_is_encrypted(entry)) {
            image.message = "Cannot read " + where + ": it is encrypted.";
            return image;
        }
        const std::string too_big = "Cannot load " + where + ": it is larger than " +
                                    std::to_string(limit) + " bytes, the largest image accepted.";
        // The size a header states is not trusted to be small; a large one is refused unread.
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > static_cast<la_int64_t>(limit)) {
            image.message = too_big;
            return image;
        }
        // Read one block past the limit to tell a member that is too long from one that fits.
        uint8_t block[64 * 1024];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), block, sizeof block);
            if (got < 0) {
                const char* why = archive_error_string(reader.get());
                image.message = "Cannot read " + where + ": " + (why ? why : "damaged data") + ".";
                image.bytes.clear();
                return image;
            }
            if (got == 0) break;
            // Each block is checked before it is added. A member of exactly limit bytes passes and
            // the next read returns 0, while one byte more fails. The bytes are cleared on every
            // failure.
            if (image.bytes.size() + static_cast<size_t>(got) > limit) {
                image.message = too_big;
                image.bytes.clear();
                return image;
            }
            image.bytes.insert(image.bytes.end(), block, block + got);
        }
        image.ok = true;
        image.name = name;
        return image;
    }
    // Arriving here without a message means the walk ended, or a skip failed, before a match.
    // libarchive's error, if it has one, is shown instead of not-found.
    if (image.message.empty()) {
        const char* why = archive_error_string(reader.get());
        image.message = why ? "Cannot read " + quoted(path) + ": " + why + "."
                            : quoted(path) + " holds no file named \"" + name + "\".";
    }
    return image;
}

// Lists the archive, chooses a member, and then reads that member in a second pass. The size limit
// is that of the member's kind, or of the wanted kind for a member of unknown kind.
archive_image read_archive_image(const std::filesystem::path& archive, const std::string& member,
                                 image_kind wanted) {
    archive_image image;
    const archive_listing listing = list_archive_images(archive);
    if (!listing.ok) {
        image.message = listing.message;
        return image;
    }
    archive_member chosen;
    if (!choose_member(archive, listing, wanted, member, chosen, image.message)) return image;
    const image_kind kind = chosen.kind == image_kind::unknown ? wanted : chosen.kind;
    return read_archive_member(archive, chosen.name, largest_image_size(kind), chosen.occurrence);
}

// A path that exists is taken whole, so a file whose name holds a colon still opens; an error from
// exists counts as not existing. Otherwise the text splits after the first .zip:, tried before
// .gz:, case-blind: games.zip:a.rom gives archive games.zip and member a.rom, and the member may
// be empty.
archive_path split_archive_path(const std::string& text) {
    std::error_code ignored;
    if (std::filesystem::exists(text, ignored)) return {text, {}};
    const std::string low = lower(text);
    for (const char* marker : {".zip:", ".gz:"}) {
        const size_t at = low.find(marker);
        if (at != std::string::npos) {
            const size_t end = at + std::strlen(marker);
            return {text.substr(0, end - 1), text.substr(end)};
        }
    }
    return {text, {}};
}

}  // namespace kelvo
