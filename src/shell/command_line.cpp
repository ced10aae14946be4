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

}  // namespace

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
        if (!target) continue;
        if (i + 1 >= args.size()) {
            result.error = name + " needs a file name";
            return result;
        }
        *target = args[++i];
    }
    return result;
}

}  // namespace kelvo
