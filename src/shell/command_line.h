// The emulator's command line: the "slow" switch, and the firmware, cartridge (and its mapper
// type) and disk to use, also in the forms the setup program's file associations write.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace kelvo {

// The options kelvo shares with kelvo-run (host.h), and its own: FILE.rom and FILE.dsk without
// a switch, archives, --version and the setup program's forms for media it does not have.
struct command_line : common_options {
    bool version = false;        // --version: print the version and exit
    std::string control_socket;  // --control-socket PATH: the control channel on a Unix socket
    int dap_port = 0;            // --dap-port PORT: the debug adapter on 127.0.0.1; 0: none
    std::string archive;         // FILE.zip or FILE.gz: a cartridge or a disk by what it holds
    // Set for -tape FILE, -image FILE and -preview -image FILE: media this machine does not
    // have. The program says so and loads nothing for them.
    std::string unsupported;
    std::string error;  // an unknown switch, an option without its file name, or no mapper type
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
