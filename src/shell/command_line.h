// The emulator's command line: the "slow" switch, and the firmware, cartridge (and its mapper
// type) and disk to use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "memory/memory.h"

namespace kelvo {

struct command_line {
    bool slow = false;      // -slow or /slow, any letter case
    std::string main_rom;   // --main-rom FILE
    std::string disk_rom;   // --disk-rom FILE
    std::string cartridge;  // FILE.rom or -rom0 FILE; the last one given wins
    std::optional<mapper_type> mapper;  // --mapper TYPE: the cartridge's type instead of a guess
    std::string disk;       // FILE.dsk or -diskA FILE|DIR; the last one given wins
    std::string archive;    // FILE.zip or FILE.gz: a cartridge or a disk by what it holds
    std::string error;      // set when an option lacks its file name or names no mapper type
};

// Reads the arguments after the program name. Unknown switches are ignored.
command_line parse_command_line(const std::vector<std::string>& args);

}  // namespace kelvo
