// Save states: the whole machine between two frames as the bytes of a `.kst` file.
//
// A state holds every device's record (processor, slot register, cartridge mapper and SCC, VDP,
// keyboard matrix and PPI, floppy controller, PSG and its step clock), RAM, VRAM, the frame
// position, the machine's timing and the main ROM's keyboard character tables as edited, each
// in a chunk of its own
// (see chunk_file.h). It does not hold the firmware or the cartridge: their SHA-256 digests (of
// the files as installed, before any table edit) are kept, and a state is refused while other
// firmware or another cartridge is in the machine. The disk in the drive is kept as its file's path and
// digest (the drive never writes, so the file is the disk); a mounted folder's image is kept
// whole, as the folder may have changed since it was mounted.
//
// Loading checks the whole file and builds the new machine aside; only a file that passed every
// check replaces the running machine, so a refused file changes nothing.
//
// Use: with the machine paused (or between frames on the thread that runs them).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "files/files.h"

namespace kelvo {

constexpr uint16_t state_format_major = 1;
// 1.1: the machine's timing (chunk TIME); a state without it is of the `spec` timing.
constexpr uint16_t state_format_minor = 1;
// The largest state file read: a machine with a mounted folder's image is well below it.
constexpr size_t largest_state_file = 4 * 1024 * 1024;

using sha256_hash = std::array<uint8_t, 32>;
sha256_hash sha256_of(std::span<const uint8_t> bytes);
// The digest as 64 lower-case hex digits.
std::string hex_text(const sha256_hash& digest);

struct state_result {
    bool ok = false;
    std::string message;  // for the user when !ok
};

// The machine as it stands now, as the bytes of a state file.
std::vector<uint8_t> save_machine_state();

// Replaces the machine with the state in `bytes`; `name` is what messages call the file. On
// failure nothing in the machine has changed. No file the state names is opened: a state made
// with a .dsk file needs that disk (by its digest) in the drive already.
state_result load_machine_state(std::span<const uint8_t> bytes, const std::string& name);

// Snapshots, for going back and running ahead within one session: the machine's records as a
// state holds them (the same field lists), without the firmware's and the disk's identities, so
// that taking one costs no digest. A snapshot fits only the firmware and media it was taken
// with; its holder drops it when they change.
// The machine as it stands now into `out` (its capacity is reused).
void save_machine_snapshot(std::vector<uint8_t>& out);
// Puts the machine back to `bytes` from `save_machine_snapshot`; false, changing nothing, when
// they are not such a snapshot.
bool load_machine_snapshot(std::span<const uint8_t> bytes);

// Writes the state to `path` (through a temporary file renamed over it, so a failed write
// leaves any earlier file whole).
state_result save_state_file(const std::filesystem::path& path);
// Reads `path` (a regular file of at most `largest_state_file` bytes) and loads it.
state_result load_state_file(const std::filesystem::path& path);

// Writes `bytes` to `path` through a temporary file in the same folder; false with `error`.
bool write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                           std::string& error);

}  // namespace kelvo
