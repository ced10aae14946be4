// The emulator's command line: the "slow" switch, and the firmware, cartridge (and its mapper
// type) and disk to use, in the forms the setup program's file associations write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "memory/memory.h"

namespace kelvo {

struct command_line {
    bool slow = false;      // -slow or /slow, any letter case
    bool help = false;      // --help: print the usage and exit
    bool version = false;   // --version: print the version and exit
    std::string main_rom;   // --main-rom FILE
    std::string disk_rom;   // --disk-rom FILE
    std::string cartridge;  // FILE.rom or -rom0 FILE; the last one given wins
    std::optional<mapper_type> mapper;  // --mapper TYPE: the cartridge's type instead of a guess
    std::string disk;       // FILE.dsk or -diskA FILE|DIR; the last one given wins
    std::string archive;    // FILE.zip or FILE.gz: a cartridge or a disk by what it holds
    // Set for -tape FILE, -image FILE and -preview -image FILE: media this machine does not
    // have. The program says so and loads nothing for them.
    std::string unsupported;
    std::string error;      // an unknown switch, an option without its file name, or no mapper type
};

// What --help prints.
extern const char* const usage_text;
// What --version prints.
extern const char* const version_text;

// Reads the arguments after the program name.
command_line parse_command_line(const std::vector<std::string>& args);
// The same from main's arguments (after Qt took its own), keeping every file name as the bytes
// the user gave: a name need not be valid in any encoding.
command_line parse_command_line(int argc, char** argv);

}  // namespace kelvo
