// Finding and loading the firmware images, and the start every front end makes. Nothing is
// committed: the main ROM defaults to C-BIOS as Debian installs it, and users point us at their
// own main and disk ROM files.
//
// A place the user named (an option or the environment) must hold a usable image; a default
// place that is absent, unreadable or not a file is passed over for the next one.
#include <cstdlib>
#include <span>
#include <vector>

#include "files/files.h"
#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"

namespace kelvo {

namespace {

constexpr const char* cbios_main_rom = "/usr/share/cbios/cbios_main_msx1.rom";

struct place {
    std::string path;
    bool named;  // given by the user, so a problem with it is reported, not passed over
};

std::string data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share";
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

// Reads an image of exactly `size` bytes into `image`; `message` says why a file was refused or
// passed over.
read_outcome read_image(const place& where, const char* what, size_t size,
                        std::vector<uint8_t>& image, std::string& message) {
    file_read_result file = read_host_file(where.path, size, what);
    if (file.ok && file.bytes.size() == size) {
        image = std::move(file.bytes);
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
    const auto mains =
        candidates(options.main_rom_path, "KELVO_MAIN_ROM", "main.rom", cbios_main_rom);
    std::string passed_over;
    for (const place& where : mains) {
        std::string message;
        std::vector<uint8_t> image;
        const read_outcome outcome =
            read_image(where, "main ROM", sizeof(main_rom), image, message);
        if (outcome == read_outcome::refused) {
            result.error = message;
            return result;
        }
        if (outcome == read_outcome::loaded) {
            install_main_rom(
                std::span<const uint8_t, sizeof(main_rom)>(image.data(), sizeof(main_rom)));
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

    reset_disk_rom();
    const auto disks = candidates(options.disk_rom_path, "KELVO_DISK_ROM", "disk.rom", nullptr);
    for (const place& where : disks) {
        std::string message;
        std::vector<uint8_t> image;
        const read_outcome outcome =
            read_image(where, "disk ROM", sizeof(disk_rom), image, message);
        if (outcome == read_outcome::loaded) {
            install_disk_rom(
                std::span<const uint8_t, sizeof(disk_rom)>(image.data(), sizeof(disk_rom)));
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
    if (!disk_rom_present() && result.warning.empty())
        add_line(result.notice, "No disk ROM found (looked for: " + join(disks) +
                                    "), so the disk drive is not available; give --disk-rom FILE "
                                    "to use one.");
    return result;
}

firmware_result boot_machine(const boot_options& options) {
    if (options.host) set_host(options.host);
    if (options.depth) pixel_depth = options.depth;
    if (options.reset) reset_machine_state();
    if (options.slow) apply_slow_setting();
    if (options.timing) select_timing(*options.timing);
    load_default_key_map();
    firmware_result firmware;
    if (options.read_firmware) firmware = load_firmware(options.firmware);
    else firmware.ok = true;
    if (firmware.ok) power_on();
    return firmware;
}

}  // namespace kelvo
