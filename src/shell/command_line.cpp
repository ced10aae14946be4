/*
 * Turns the argument list into a command_line in one left-to-right pass. Each argument is first
 * offered to take_common_option. If that does not handle it, the code checks this program's own
 * options, skips toolkit options along with their values, records the setup program's tape and
 * image forms as unsupported, and places any other word not starting with '-' as a cartridge, disk
 * or archive according to role_of. The first error stops the pass: the result comes back with
 * `error` set, and later arguments are not read.
 */
#include "shell/command_line.h"

#include <charconv>

#include <filesystem>

#include "disk/disk.h"
#include "host/host.h"

namespace kelvo {

namespace {

// Options of the toolkit itself, which it takes from the command line before we see it, with
// whether they take a value.
bool is_toolkit_option(const std::string& arg, bool& takes_value) {
    // These are skipped, not acted on; an option that takes a value also skips the argument after
    // it.
    static const char* const with_value[] = {
        "-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
        "-style",           "-stylesheet",         "-display",       "-geometry",
        "-qwindowgeometry", "-qwindowtitle",       "-qwindowicon",   "-session",
        "-qmljsdebugger"};
    static const char* const flags[] = {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount"};
    for (const char* name : with_value)
        if (arg == name || (arg.size() > 1 && arg[1] == '-' && arg.substr(1) == name)) {
            takes_value = true;
            return true;
        }
    for (const char* name : flags)
        if (arg == name) {
            takes_value = false;
            return true;
        }
    return false;
}

std::string media_not_supported(const char* what, const std::string& file) {
    return std::string(what) + " are not supported by this machine, so \"" + file +
           "\" was not loaded.";
}

// What a file named without a switch is: a folder is a disk to mount; a file goes by its
// extension, and without a known one by its size (a disk image has exactly that of a disk).
enum class file_role { cartridge, disk, archive };

file_role role_of(const std::string& file) {
    std::error_code ignored;
    // A folder counts as a disk whatever its name, so a folder called "x.rom" is mounted rather
    // than loaded as a cartridge.
    if (std::filesystem::is_directory(file, ignored)) return file_role::disk;
    // Archives are recognised before image extensions are looked at, so a compressed image is
    // unpacked rather than loaded as it stands.
    if (is_archive_name(split_archive_path(file).file)) return file_role::archive;
    switch (image_kind_of_name(file)) {
        case image_kind::disk: return file_role::disk;
        case image_kind::cartridge: return file_role::cartridge;
        case image_kind::unknown: break;
    }
    // With no known extension, the size decides. A file of exactly disk_image_size bytes is a
    // disk; any other size, or a size that cannot be read, makes it a cartridge.
    const auto size = std::filesystem::file_size(file, ignored);
    return !ignored && size == disk_image_size ? file_role::disk : file_role::cartridge;
}

// Puts `file` where its role says; false with the error when that place is taken already, as
// two cartridges or two disks cannot both be inserted.
bool take_file(const std::string& file, command_line& result) {
    const file_role role = role_of(file);
    // The reference picks the field for this role, so one emptiness test and one assignment serve
    // all three roles.
    std::string& place = role == file_role::disk      ? result.disk
                         : role == file_role::archive ? result.archive
                                                      : result.cartridge;
    if (!place.empty()) {
        const char* what = role == file_role::disk      ? "disks"
                           : role == file_role::archive ? "archives"
                                                        : "cartridges";
        // For example, "a.rom b.rom" gives: two cartridges given, "a.rom" and "b.rom"; the machine
        // takes one.
        result.error = std::string("two ") + what + " given, \"" + place + "\" and \"" + file +
                       "\"; the machine takes one";
        return false;
    }
    place = file;
    return true;
}

}  // namespace

const char* const usage_text =
    "Usage: kelvo [OPTION]... [CARTRIDGE.rom] [DISK.dsk | FOLDER]\n"
    "Runs an MSX1 computer with the cartridge, disk image or folder given.\n"
    "\n"
    "  -slow, --slow      no scanlines and no TV border; odd rows not drawn\n"
    "  -rom0 FILE         insert the cartridge image FILE (also --rom FILE)\n"
    "  -diskA FILE|DIR    insert the disk image FILE, or mount the folder DIR, as drive A:\n"
    "                     (also --disk FILE|DIR)\n"
    "  --mapper TYPE      the cartridge's type instead of a guess: plain, ascii8, ascii16,\n"
    "                     konami or konami-scc\n"
    "  --timing TIMING    the machine's timing: spec (the default), ntsc or pal\n"
    "  --main-rom FILE    the main ROM (BIOS and BASIC) to use\n"
    "  --disk-rom FILE    the disk ROM to use\n"
    "  --control-socket PATH  take JSON control commands on a Unix socket made at PATH\n"
    "                     (one client at a time, this user only)\n"
    "  --dap-port PORT    let an editor attach its debugger (Debug Adapter Protocol) on\n"
    "                     127.0.0.1:PORT, one at a time, this user only\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "The -- options also take their value after '=' (--main-rom=FILE).\n"
    "-tape FILE and -image FILE (cassette tapes and memory images) are understood but not\n"
    "supported: the program says so and loads nothing for them.\n";

const char* const version_text = "kelvo 3.0\n";

command_line parse_command_line(const std::vector<std::string>& args) {
    command_line result;
    for (size_t i = 0; i < args.size(); ++i) {
        // A negative count means take_common_option already wrote its error into result.error. A
        // positive count means it handled this argument.
        const int taken = take_common_option(args, i, result, result.error);
        if (taken < 0) return result;
        if (taken > 0) continue;
        const std::string& arg = args[i];
        if (arg == "--version") {
            result.version = true;
            continue;
        }
        if (arg == "--control-socket") {
            // An empty path is treated the same as a missing one.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                result.error = arg + " needs a path";
                return result;
            }
            result.control_socket = args[++i];
            continue;
        }
        if (arg == "--dap-port") {
            // A missing value reads as empty and fails the check below. from_chars must consume
            // the whole text, so "80x" is refused because it stops at 'x'; "0" and "65536" are
            // refused as out of range.
            const std::string value = i + 1 < args.size() ? args[i + 1] : "";
            int port = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), port);
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                port < 1 || port > 65535) {
                result.error = "--dap-port wants a port number from 1 to 65535";
                return result;
            }
            result.dap_port = port;
            // Steps past the port, which has been used.
            ++i;
            continue;
        }
        bool takes_value = false;
        if (is_toolkit_option(arg, takes_value)) {
            // If a value option is the last argument, this steps past the end of the list, which
            // only ends the loop.
            if (takes_value) ++i;
            continue;
        }
        // The setup program's forms for media this machine does not have; "-preview" only
        // comes before "-image".
        if (is_switch(arg, "preview")) continue;
        if (is_switch(arg, "tape") || is_switch(arg, "image")) {
            if (i + 1 >= args.size()) {
                result.error = arg + " needs a file name";
                return result;
            }
            result.unsupported = media_not_supported(
                is_switch(arg, "tape") ? "Cassette tapes" : "Memory images", args[++i]);
            continue;
        }
        // A word starting with '/' is an absolute path unless it is one of the switches above.
        if (!arg.empty() && arg[0] != '-') {
            // A second file of a role that is already filled stops parsing with take_file's error.
            if (!take_file(arg, result)) return result;
        } else if (arg.size() > 1) {
            result.error = "unknown option '" + arg + "'";
            return result;
        }
    }
    return result;
}

command_line parse_command_line(int argc, char** argv) {
    std::vector<std::string> args;
    // argv[0], the program name, is skipped; each argument is copied byte for byte, with no change
    // of encoding.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_command_line(args);
}

}  // namespace kelvo
