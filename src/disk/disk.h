// Drive A: of the machine: a WD279x-style floppy controller at ports 0xD0-0xD4 and the disk image
// it reads (720 KB double-sided, or 360 KB single-sided), loaded from a .dsk file or built in
// memory (720 KB) from a host directory.
//
// Every command completes at once. Carried out: Restore, Seek, Step, Step-In, Step-Out, Read
// Sector (single) and Force Interrupt; the other commands are recorded and do nothing. Not
// emulated: timing, motor, not-ready, the interrupt line, Read Address, Read Track and every kind
// of writing: the disk is read-only for the machine and nothing is ever written back to the host.
// Reads whose position lies outside the image deliver 0xFF. A single-sided disk has no sectors
// on side 1: a Read Sector there ends at once with record not found, as on a single-sided drive.
//
// Use: the port wiring installs the fdc_* port handlers. The front end changes the disk with
// `load_disk_image_file`, `mount_directory` or `open_disk` between pause_emulation and
// resume_emulation, and shows a failed result's message in a message box of the result's kind.
// A failure never changes the disk in use or the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/files.h"

namespace kelvo {

// ---- Disk image ---------------------------------------------------------------------------

// 80 tracks x 2 sides x 9 sectors x 512 bytes: track 0 side 0 sectors 1-9, track 0 side 1, ...
constexpr size_t disk_image_size = 737280;
// 80 tracks x 1 side x 9 sectors x 512 bytes: track 0 sectors 1-9, track 1, ...
constexpr size_t single_sided_disk_image_size = 368640;
constexpr size_t disk_sector_size = 512;

// Whether a file of `size` bytes is a disk image the drive takes.
constexpr bool is_disk_image_size(size_t size) {
    return size == disk_image_size || size == single_sided_disk_image_size;
}

// The image in drive A:, or null when no disk was ever loaded or mounted.
extern const uint8_t* disk_image;
// Its size: disk_image_size or single_sided_disk_image_size; 0 without a disk.
extern size_t disk_image_length;

// Releases the previous image and makes `image` (`size` bytes, an accepted disk image size, or
// null for no disk) the disk in drive A:. The controller keeps its registers, as when a user
// changes disks. Call while paused.
void install_disk_image(std::unique_ptr<uint8_t[]> image, size_t size = disk_image_size);

// Where the disk in drive A: came from. A save state refers to a file by its path and checksum,
// but keeps the image of a mounted folder, which could not be built again as it was.
enum class disk_origin : uint8_t { none, file, mounted, bytes };
struct disk_source {
    disk_origin origin = disk_origin::none;
    std::string path;  // the .dsk file or the mounted folder; empty for `none` and `bytes`
};
// The source of the disk now in the drive (`none` when empty); `install_disk_image` makes it
// `bytes` (or `none`), the loaders below name their file or folder.
const disk_source& installed_disk_source();
void set_disk_source(disk_source source);

// Outcome of a disk change. On failure nothing has changed; `kind` picks the message box.
struct disk_result {
    bool ok = false;
    message_kind kind = message_kind::error;
    std::string message;
};

// Reads a .dsk file and installs it. A file of neither disk image size gives "Not a valid DSK
// file" followed by the file's name, its size and both sizes a disk image has; one that cannot
// be opened or read gives a message naming it and why.
disk_result load_disk_image_file(const std::filesystem::path& path);
// The same check and installation for bytes already in memory.
disk_result load_disk_image_bytes(const uint8_t* data, size_t size);

// Builds the image of `directory` (build_mount_image) and installs it; problems are warnings.
// A mount that left files out succeeds with a warning naming them.
disk_result mount_directory(const std::filesystem::path& directory);
// A directory is mounted, anything else loaded as a .dsk file (the --disk switch).
disk_result open_disk(const std::filesystem::path& path);

// ---- Controller ---------------------------------------------------------------------------

// The controller's registers; a value-initialised record is the power-on state.
struct FdcState {
    // Status: bit 0 busy; bit 1 index (type I) or data request (type II); bit 2 track 0 (type I) or
    // lost data (type II); bit 4 record not found (type II); bit 6 write protect.
    uint8_t fdc_status = 0;
    // 1 after a type I command or Force Interrupt, 0 after Read Sector: how status bits 1-2 read.
    uint8_t fdc_type1 = 0;
    // Data register as last written; the target track of Seek.
    uint8_t fdc_data = 0;
    // Drive-control latch at 0xD4; bit 4 selects the side, the other bits are only stored.
    uint8_t fdc_control = 0;
    uint8_t fdc_sector = 0;
    // Last byte written to the command register.
    uint8_t fdc_command = 0;
    // Last byte written to the track register port; kept for the debugger only.
    uint8_t fdc_track_written = 0;
    // Head position: the track Read Sector uses and the track register reads back.
    int32_t fdc_track = 0;
    // Offset in the image of the byte the next data read delivers.
    uint32_t fdc_position = 0;
    // High nibble of the last command; 8 while a Read Sector is the current command.
    uint32_t fdc_command_group = 0;
    // Direction of Step: 1 after Step-In, 0 after Step-Out.
    uint32_t fdc_step_in = 0;
    // Bytes left in the current Read Sector transfer; stays 0 once the sector is done.
    int32_t fdc_remaining = 0;

    bool operator==(const FdcState&) const = default;
};

extern FdcState fdc;

// The record's fields a save state keeps, in file order; `f` is called on each. A new field goes
// at the end (older files still read), and the size check below fails the build until it has.
template <class F>
void fdc_fields(F& f, FdcState& s) {
    f(s.fdc_status), f(s.fdc_type1), f(s.fdc_data), f(s.fdc_control), f(s.fdc_sector);
    f(s.fdc_command), f(s.fdc_track_written), f(s.fdc_track), f(s.fdc_position);
    f(s.fdc_command_group), f(s.fdc_step_in), f(s.fdc_remaining);
}
static_assert(sizeof(FdcState) == 28, "FdcState changed: update fdc_fields");

// ---- Status bits, command groups and types ---------------------------------------------------

constexpr uint8_t fdc_status_busy = 0x01;
constexpr uint8_t fdc_status_index = 0x02;   // data request after a type II command
constexpr uint8_t fdc_status_track0 = 0x04;  // lost data after a type II command
constexpr uint8_t fdc_status_record_not_found = 0x10;
constexpr uint8_t fdc_status_write_protect = 0x40;

// A command's group is the top four bits of its byte; the low four are its flags (rate, verify,
// side compare and the like). Two-group commands are named by their first group.
constexpr uint32_t fdc_command_group_of(uint8_t command) { return command >> 4; }
enum fdc_group : uint32_t {
    fdc_group_restore = 0,
    fdc_group_seek = 1,
    fdc_group_step = 2,      // and 3
    fdc_group_step_in = 4,   // and 5
    fdc_group_step_out = 6,  // and 7
    fdc_group_read_sector = 8,
    fdc_group_read_sectors = 9,   // multiple sectors
    fdc_group_write_sector = 10,  // and 11
    fdc_group_read_address = 12,
    fdc_group_force_interrupt = 13,
    fdc_group_read_track = 14,
    fdc_group_write_track = 15,
};

// By the top bits: 0xxx type I (head moves), 10xx type II (sectors), 1101 type IV (Force
// Interrupt), the other 11xx type III (address and tracks).
enum class fdc_command_type : uint8_t { type1, type2, type3, type4 };
constexpr fdc_command_type fdc_command_type_of(uint8_t command) {
    if (!(command & 0x80)) return fdc_command_type::type1;
    if (!(command & 0x40)) return fdc_command_type::type2;
    if (fdc_command_group_of(command) == fdc_group_force_interrupt) return fdc_command_type::type4;
    return fdc_command_type::type3;
}

// The controller family's name of the commands of group `group` (0-15), e.g. "Read Sector".
constexpr const char* fdc_command_name(uint32_t group) {
    // clang-format off
    constexpr const char* names[16] = {
        "Restore",      "Seek",         "Step",            "Step",
        "Step-In",      "Step-In",      "Step-Out",        "Step-Out",
        "Read Sector",  "Read Sectors", "Write Sector",    "Write Sector",
        "Read Address", "Force Interrupt", "Read Track",   "Write Track"};
    return names[group & 15];
    // clang-format on
}

// Port 0xD0: executes the command.
void fdc_command_write(uint8_t value);
// Port 0xD0: the status; each read of a type I status toggles the index bit.
uint8_t fdc_status_read();
// Port 0xD1: stored in fdc_track_written only.
void fdc_track_write(uint8_t value);
// Port 0xD1: low byte of fdc_track.
uint8_t fdc_track_read();
// Port 0xD2.
void fdc_sector_write(uint8_t value);
uint8_t fdc_sector_read();
// Port 0xD3: writes only change fdc_data.
void fdc_data_write(uint8_t value);
// Port 0xD3: the next byte of a Read Sector; 0xFF when no Read Sector is current or the position
// lies outside the image, 0 when there is no disk.
uint8_t fdc_data_read();
// Port 0xD4.
void fdc_control_write(uint8_t value);
uint8_t fdc_control_read();

// Program-start values: every register 0 and no disk.
void reset_fdc_state();

// ---- Directory mount ----------------------------------------------------------------------

// Sector 0 of every mounted image: a 720 KB MSX-DOS boot sector whose boot code returns to the
// disk ROM, as that of a disk without MSXDOS.SYS does, so that Disk BASIC starts.
extern const uint8_t boot_sector_template[512];

// The areas of a mounted image, derived from the boot sector it starts with.
struct mount_geometry {
    size_t fat_offset;  // first FAT
    size_t fat_size;    // bytes of one FAT
    size_t fat_count;
    size_t root_offset;  // root directory
    size_t root_entries;
    size_t data_offset;  // cluster 2
    uint32_t clusters;   // data clusters, numbered 2 to clusters + 1
};
constexpr size_t mount_cluster_size = 1024;

// Reads the geometry from the boot sector at the start of `mount_image`.
mount_geometry read_mount_geometry(const uint8_t* mount_image);

// A directory entry's time and date words.
struct dos_timestamp {
    uint16_t time;
    uint16_t date;
};
// Packs a local time (years outside 1980-2107 are clamped).
dos_timestamp dos_timestamp_of(const std::tm& local);
// The host's current local date and time, packed.
dos_timestamp current_dos_timestamp();

// The 11 bytes (name, extension) of the directory entry for a host file name: upper case,
// padded with spaces, the text after the last dot as the extension, characters that cannot
// stand in a short name replaced by '_'.
std::string short_name_of(const std::string& host_name);

enum class add_file_result { added = 0, too_big = 1, too_many_files = 2, unreadable = 3 };

// Copies `directory`/`name` into `mount_image`, first removing an entry with the same short
// name. `failure` receives the reason when the file cannot be read or `name` is not a plain
// file name (a path or "..").
add_file_result add_host_file(uint8_t* mount_image, const mount_geometry& geometry,
                              const std::filesystem::path& directory, const std::string& name,
                              dos_timestamp stamp, std::string& failure);

// A built image, or the warning why there is none.
struct mount_result {
    bool ok = false;
    // When !ok: "Directory is too big.", ... with the folder and the limit; when ok, empty or
    // the lists of `left_out` and `links_outside`.
    std::string message;
    std::unique_ptr<uint8_t[]> image;   // disk_image_size bytes when ok
    std::vector<std::string> left_out;  // host files replaced by a namesake (same 8.3 name)
    // Symbolic links to files outside the folder: a mount shares only the folder's own files.
    std::vector<std::string> links_outside;
};

// Builds a FAT12 image of the regular files of `directory` (hidden ones, subdirectories and
// links to files outside it left out, in name order), every entry stamped with `stamp`. Installs nothing.
mount_result build_mount_image(const std::filesystem::path& directory,
                               dos_timestamp stamp = current_dos_timestamp());

}  // namespace kelvo
