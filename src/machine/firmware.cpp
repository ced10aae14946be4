// Finding and loading the firmware images. Nothing is committed: the main ROM defaults to C-BIOS
// as Debian installs it, and users point us at their own main and disk ROM files.
//
// A place the user named (an option or the environment) must hold a usable image; a default
// place that is absent, unreadable or not a file is passed over for the next one.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/files.h"
#include "machine/machine.h"

namespace kelvo {

namespace {

constexpr const char* cbios_main_rom = "/usr/share/cbios/cbios_main_msx1.rom";

bool disk_rom_loaded = false;

struct place {
    std::string path;
    bool named;  // given by the user, so a problem with it is reported, not passed over
};

std::string data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return {};
}

std::vector<place> candidates(const std::string& explicit_path, const char* env_name,
                              const char* file_name, const char* system_default) {
    if (!explicit_path.empty()) return {{explicit_path, true}};
    std::vector<place> places;
    if (const char* env = std::getenv(env_name); env && *env) places.push_back({env, true});
    if (std::string home = data_home(); !home.empty())
        places.push_back({home + "/kelvo/" + file_name, false});
    if (system_default) places.push_back({system_default, false});
    return places;
}

enum class read_outcome { loaded, passed_over, refused };

// Reads an image of exactly `size` bytes into `target`; anything else leaves `target` alone.
// `message` says why a file was refused or passed over.
read_outcome read_image(const place& where, const char* what, uint8_t* target, size_t size,
                        std::string& message) {
    file_read_result file = read_host_file(where.path, size, what);
    if (file.ok && file.bytes.size() == size) {
        std::memcpy(target, file.bytes.data(), size);
        return read_outcome::loaded;
    }
    if (file.ok || file.problem == file_problem::too_large) {
        // A file someone put there on purpose, but not an image of this machine.
        message = file_message("use", what, where.path,
                               "it is " + std::to_string(file.size) + " bytes; a " + what +
                                   " is exactly " + std::to_string(size) + " bytes");
        return read_outcome::refused;
    }
    message = std::move(file.message);
    if (where.named) return read_outcome::refused;
    if (file.problem == file_problem::missing) message.clear();
    return read_outcome::passed_over;
}

std::string join(const std::vector<place>& places) {
    std::string text;
    for (const auto& p : places) text += (text.empty() ? "" : ", ") + p.path;
    return text;
}

void add_line(std::string& text, const std::string& line) {
    if (line.empty()) return;
    text += (text.empty() ? "" : "\n") + line;
}

}  // namespace

firmware_result load_firmware(const firmware_options& options) {
    firmware_result result;
    const auto mains = candidates(options.main_rom_path, "KELVO_MAIN_ROM", "main.rom", cbios_main_rom);
    std::string passed_over;
    for (const place& where : mains) {
        std::string message;
        const read_outcome outcome = read_image(where, "main ROM", main_rom, sizeof(main_rom), message);
        if (outcome == read_outcome::refused) {
            result.error = message;
            return result;
        }
        if (outcome == read_outcome::loaded) {
            result.ok = true;
            result.main_rom_file = where.path;
            break;
        }
        add_line(passed_over, message);
    }
    if (!result.ok) {
        result.error = "No main ROM found. Looked for: " + join(mains) +
                       ". Install C-BIOS (apt-get install --no-install-recommends cbios) or give "
                       "--main-rom FILE.";
        add_line(result.error, passed_over);
        return result;
    }
    add_line(result.notice, passed_over);

    disk_rom_loaded = false;
    const auto disks = candidates(options.disk_rom_path, "KELVO_DISK_ROM", "disk.rom", nullptr);
    for (const place& where : disks) {
        std::string message;
        const read_outcome outcome = read_image(where, "disk ROM", disk_rom, sizeof(disk_rom), message);
        if (outcome == read_outcome::loaded) {
            disk_rom_loaded = true;
            result.disk_rom_file = where.path;
            break;
        }
        if (outcome == read_outcome::refused) {
            // The user asked for this disk ROM: the front end shows why the drive is missing.
            add_line(result.warning, message + " The disk drive is not available.");
            break;
        }
        add_line(result.notice, message);
    }
    if (!disk_rom_loaded && result.warning.empty())
        add_line(result.notice, "No disk ROM found (looked for: " + join(disks) +
                                    "), so the disk drive is not available; give --disk-rom FILE "
                                    "to use one.");
    if (!disk_rom_loaded) std::memset(disk_rom, 0, sizeof(disk_rom));
    return result;
}

bool disk_rom_present() { return disk_rom_loaded; }

void reset_disk_rom() {
    disk_rom_loaded = false;
    std::memset(disk_rom, 0, sizeof(disk_rom));
}

}  // namespace kelvo
