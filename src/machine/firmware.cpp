// Finding and loading the firmware images. Nothing is committed: the main ROM defaults to C-BIOS
// as Debian installs it, and users point us at their own main and disk ROM files.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/machine.h"

namespace kelvo {

namespace {

constexpr const char* cbios_main_rom = "/usr/share/cbios/cbios_main_msx1.rom";

bool disk_rom_loaded = false;

std::string data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return {};
}

std::vector<std::string> candidates(const std::string& explicit_path, const char* env_name,
                                     const char* file_name, const char* system_default) {
    if (!explicit_path.empty()) return {explicit_path};
    std::vector<std::string> places;
    if (const char* env = std::getenv(env_name); env && *env) places.push_back(env);
    if (std::string home = data_home(); !home.empty()) places.push_back(home + "/kelvo/" + file_name);
    if (system_default) places.push_back(system_default);
    return places;
}

enum class read_outcome { loaded, missing, refused };

// Reads an image of exactly `size` bytes into `target`; anything else leaves `target` alone.
read_outcome read_image(const std::string& path, uint8_t* target, size_t size, bool must_exist,
                        std::string& message) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (!must_exist && errno == ENOENT) return read_outcome::missing;
        message = "Cannot open " + path + ": " + std::strerror(errno);
        return read_outcome::refused;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        message = "Cannot read " + path;
        return read_outcome::refused;
    }
    if (bytes.size() != size) {
        message = path + " is " + std::to_string(bytes.size()) + " bytes; a " +
                  (size == sizeof(main_rom) ? "main" : "disk") + " ROM must be exactly " +
                  std::to_string(size) + " bytes";
        return read_outcome::refused;
    }
    std::memcpy(target, bytes.data(), size);
    return read_outcome::loaded;
}

std::string join(const std::vector<std::string>& places) {
    std::string text;
    for (const auto& p : places) text += (text.empty() ? "" : ", ") + p;
    return text;
}

}  // namespace

firmware_result load_firmware(const firmware_options& options) {
    firmware_result result;
    // An explicitly named file must exist; the default places are tried in turn.
    const auto mains = candidates(options.main_rom_path, "KELVO_MAIN_ROM", "main.rom", cbios_main_rom);
    for (const auto& path : mains) {
        std::string message;
        const bool must_exist = !options.main_rom_path.empty();
        switch (read_image(path, main_rom, sizeof(main_rom), must_exist, message)) {
            case read_outcome::loaded: result.ok = true; result.main_rom_file = path; break;
            case read_outcome::refused: result.error = message; return result;
            case read_outcome::missing: continue;
        }
        break;
    }
    if (!result.ok) {
        result.error = "No main ROM found. Looked for: " + join(mains) +
                       ". Install C-BIOS (apt-get install --no-install-recommends cbios) or give "
                       "--main-rom FILE.";
        return result;
    }

    disk_rom_loaded = false;
    const auto disks = candidates(options.disk_rom_path, "KELVO_DISK_ROM", "disk.rom", nullptr);
    for (const auto& path : disks) {
        std::string message;
        const bool must_exist = !options.disk_rom_path.empty();
        const read_outcome outcome = read_image(path, disk_rom, sizeof(disk_rom), must_exist, message);
        if (outcome == read_outcome::missing) continue;
        if (outcome == read_outcome::loaded) {
            disk_rom_loaded = true;
            result.disk_rom_file = path;
        } else {
            result.notice = message + ". Slot 3 stays empty.";
        }
        break;
    }
    if (!disk_rom_loaded && result.notice.empty())
        result.notice = "No disk ROM found (looked for: " + join(disks) +
                        "), so the disk drive is not available; give --disk-rom FILE to use one.";
    if (!disk_rom_loaded) std::memset(disk_rom, 0, sizeof(disk_rom));
    return result;
}

bool disk_rom_present() { return disk_rom_loaded; }

void reset_disk_rom() {
    disk_rom_loaded = false;
    std::memset(disk_rom, 0, sizeof(disk_rom));
}

}  // namespace kelvo
