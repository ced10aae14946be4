#include "shell/command_line.h"

#include <algorithm>
#include <cctype>

#include "host/host.h"

namespace kelvo {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool is_switch(const std::string& arg, const char* name) {
    return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && lower(arg.substr(1)) == name;
}

// Options of the toolkit itself, which it takes from the command line before we see it, with
// whether they take a value.
bool is_toolkit_option(const std::string& arg, bool& takes_value) {
    static const char* const with_value[] = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-style", "-stylesheet",
        "-display", "-geometry", "-qwindowgeometry", "-qwindowtitle", "-qwindowicon", "-session",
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

}  // namespace

const char* const usage_text =
    "Usage: kelvo [OPTION]... [CARTRIDGE.rom] [DISK.dsk | FOLDER]\n"
    "Runs an MSX1 computer with the cartridge, disk image or folder given.\n"
    "\n"
    "  -slow              no scanlines and no TV border; odd rows not drawn\n"
    "  -rom0 FILE         insert the cartridge image FILE\n"
    "  -diskA FILE|DIR    insert the disk image FILE, or mount the folder DIR, as drive A:\n"
    "  --main-rom FILE    the main ROM (BIOS and BASIC) to use\n"
    "  --disk-rom FILE    the disk ROM to use\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "-tape FILE and -image FILE (cassette tapes and memory images) are understood but not\n"
    "supported: the program says so and loads nothing for them.\n";

const char* const version_text = "kelvo 3.0\n";

command_line parse_command_line(const std::vector<std::string>& args) {
    command_line result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* target = nullptr;
        std::string name;
        if (is_switch(arg, "slow")) {
            result.slow = true;
            continue;
        }
        if (arg == "--mapper" || arg.rfind("--mapper=", 0) == 0) {
            if (arg == "--mapper" && i + 1 >= args.size()) {
                result.error = "--mapper needs a type: " + mapper_option_names();
                return result;
            }
            const std::string type = arg == "--mapper" ? args[++i] : arg.substr(9);
            result.mapper = parse_mapper_type(type);
            if (!result.mapper) {
                result.error = "--mapper: unknown type \"" + type + "\"; the types are " +
                               mapper_option_names();
                return result;
            }
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            continue;
        }
        if (arg == "--version") {
            result.version = true;
            continue;
        }
        bool takes_value = false;
        if (is_toolkit_option(arg, takes_value)) {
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
        // The setup program's file associations pass a cartridge as "-rom0 FILE".
        if (is_switch(arg, "rom0"))
            target = &result.cartridge, name = "-rom0";
        // ... and a disk image or a directory to mount as "-diskA FILE".
        else if (is_switch(arg, "diska"))
            target = &result.disk, name = "-diskA";
        else if (arg == "--main-rom")
            target = &result.main_rom, name = arg;
        else if (arg == "--disk-rom")
            target = &result.disk_rom, name = arg;
        else if (arg.rfind("--main-rom=", 0) == 0)
            result.main_rom = arg.substr(11);
        else if (arg.rfind("--disk-rom=", 0) == 0)
            result.disk_rom = arg.substr(11);
        // A word starting with '/' is an absolute path unless it is one of the switches above.
        else if (!arg.empty() && arg[0] != '-' && lower(arg).ends_with(".dsk"))
            result.disk = arg;
        else if (!arg.empty() && arg[0] != '-' && is_archive_name(arg))
            result.archive = arg;
        else if (!arg.empty() && arg[0] != '-')
            result.cartridge = arg;
        else if (arg.size() > 1) {
            result.error = "unknown option '" + arg + "'";
            return result;
        }
        if (!target) continue;
        if (i + 1 >= args.size()) {
            result.error = name + " needs a file name";
            return result;
        }
        *target = args[++i];
    }
    return result;
}

command_line parse_command_line(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_command_line(args);
}

}  // namespace kelvo
