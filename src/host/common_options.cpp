// The command-line options the desktop program and kelvo-run share, so that both read them
// alike and say the same about a bad one.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/host.h"

namespace kelvo {

namespace {

// "--name VALUE" or "--name=VALUE": true with `value` set (empty when the value is missing).
// An empty value is a missing one: it names no file, and ignoring it would hide the mistake.
bool long_option(const std::vector<std::string>& args, size_t& i, const std::string& name,
                 std::string& value, bool& missing) {
    // Matches --name exactly, taking the next argument as the value and moving i onto it, or
    // --name=VALUE in one argument; --nameX does not match. An empty next argument is still
    // consumed, with missing set.
    const std::string& arg = args[i];
    if (arg == name) {
        missing = i + 1 >= args.size() || args[i + 1].empty();
        if (i + 1 < args.size()) value = args[++i];
        return true;
    }
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        missing = value.empty();
        return true;
    }
    return false;
}

}  // namespace

// Matches -name or /name of exactly that length, lowering only the argument, so name must be given
// in lower case: -diskA and /DISKA both match diska.
bool is_switch(const std::string& arg, const char* name) {
    if (arg.size() != std::strlen(name) + 1 || (arg[0] != '-' && arg[0] != '/')) return false;
    return std::equal(arg.begin() + 1, arg.end(), name, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// Returns 1 when args[i] is a shared option, 0 when it is not, and -1 with error set. After a
// value is taken, i is left on the last argument used.
int take_common_option(const std::vector<std::string>& args, size_t& i, common_options& out,
                       std::string& error) {
    const std::string& arg = args[i];
    if (is_switch(arg, "slow") || arg == "--slow") {
        out.slow = true;
        return 1;
    }
    if (arg == "--help" || arg == "-h") {
        out.help = true;
        return 1;
    }
    std::string value;
    bool missing = false;
    if (long_option(args, i, "--mapper", value, missing)) {
        // A missing type is told apart from an unknown one, and each message lists the types.
        if (missing) {
            error = "--mapper needs a type: " + mapper_option_names();
            return -1;
        }
        out.mapper = parse_mapper_type(value);
        if (!out.mapper) {
            error =
                "--mapper: unknown type \"" + value + "\"; the types are " + mapper_option_names();
            return -1;
        }
        return 1;
    }
    if (long_option(args, i, "--timing", value, missing)) {
        // The value goes to timing_from_name even when it is missing; only if that fails does the
        // message depend on missing.
        out.timing = timing_from_name(value);
        if (!out.timing) {
            error = missing ? "--timing needs a timing: spec, ntsc, pal"
                            : "--timing: unknown timing \"" + value +
                                  "\"; the timings are spec, ntsc, pal";
            return -1;
        }
        return 1;
    }
    // The four file options share one handler through pointers to the common_options members they
    // fill.
    const struct {
        const char* name;
        std::string common_options::*target;
        // clang-format off
    } files[] = {{"--main-rom", &common_options::main_rom}, {"--disk-rom", &common_options::disk_rom},
                 {"--rom", &common_options::cartridge},     {"--disk", &common_options::disk}};
    for (const auto& file : files) {
        if (!long_option(args, i, file.name, value, missing)) continue;
        if (missing) {
            error = std::string(file.name) + " needs a file name";
            return -1;
            // clang-format on
        }
        // A second file for the same slot is refused, and the message names the one given first.
        if (!(out.*file.target).empty()) {
            error = std::string(file.name) + " " + value + ": \"" + out.*file.target +
                    "\" is given already; the machine takes one";
            return -1;
        }
        out.*file.target = value;
        return 1;
    }
    // -rom0 and -diskA take only the next argument, with no =VALUE form. They fill the same fields
    // as --rom and --disk, so mixing the two spellings still meets the one-file rule.
    const bool cartridge = is_switch(arg, "rom0");
    if (!cartridge && !is_switch(arg, "diska")) return 0;
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = std::string(cartridge ? "-rom0" : "-diskA") + " needs a file name";
        return -1;
    }
    std::string& target = cartridge ? out.cartridge : out.disk;
    if (!target.empty()) {
        error = std::string(cartridge ? "-rom0 " : "-diskA ") + args[i + 1] + ": \"" + target +
                "\" is given already; the machine takes one";
        return -1;
    }
    target = args[++i];
    return 1;
}

}  // namespace kelvo
