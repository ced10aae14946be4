// A minimal CP/M 2.2 environment for running .COM programs on a Z80 core: 64 KB of RAM, the
// program at 0x0100, BDOS console output (functions 2 and 9) through a call to 0x0005, and the
// warm boot (a jump to 0x0000, or BDOS function 0) ending the run.
//
// It is shared by two front ends that differ only in the processor: `cpm-run` (our core) and
// `cpm-run-z80ex` (Debian's libz80ex, the reference the exerciser's expected values come from).
// Not emulated: disk and file functions, console input, the CCP's command tail and FCBs.
//
// Use: a front end calls `cpm_main` with its memory and a function that runs the prepared memory
// until the warm boot, calling `cpm_bdos` whenever `pc` reaches `bdos_entry`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

constexpr uint16_t tpa_start = 0x0100;
constexpr uint16_t bdos_entry = 0x0005;
// Where 0x0005 jumps; programs read 0x0006 as the top of their memory and put their stack below.
constexpr uint16_t bdos_top = 0xFF00;
constexpr size_t max_com_size = bdos_top - tpa_start;
// The program starts with a return address of 0x0000 on the stack, so a RET ends it as in CP/M.
constexpr uint16_t initial_sp = bdos_top - 2;

// Outcome of reading a .COM file; `message` is one line for the user when !ok.
struct com_file {
    bool ok = false;
    std::vector<uint8_t> bytes;
    std::string message;
};

// Reads the whole file and checks that it fits between `tpa_start` and `bdos_top`.
com_file read_com_file(const std::string& path);

// Clears the 64 KB and puts the warm boot at 0x0000 (BDOS function 0, so that a front end sees
// every way out at the one address `bdos_entry`), the BDOS jump at 0x0005 and the program at
// 0x0100.
void prepare_cpm_memory(uint8_t* memory, const std::vector<uint8_t>& program);

// Services the BDOS call the program made with function `function` (register C) and argument
// `de`; console output goes to stdout. Returns false for function 0, the warm boot, which ends
// the run.
bool cpm_bdos(const uint8_t* memory, uint8_t function, uint16_t de);

// Totals of one run, as the core counts them.
struct run_totals {
    uint64_t instructions = 0;  // opcode fetches: a prefixed instruction counts each prefix
    uint64_t t_states = 0;
};

// Runs the program prepared in memory from `tpa_start` with `sp` = `initial_sp`, calls
// `cpm_bdos` each time `pc` reaches `bdos_entry` and returns when it says the run is over.
using cpm_runner = run_totals (*)();

// The options a front end takes before the program: how the usage line shows them ("" for
// none) and their lines of --help. The front end has taken them out of the command line.
struct cpm_options {
    const char* usage = "";
    const char* help = "";
};

// Parses the command line, loads and runs the program, prints its output and then one line of
// totals. Returns the process exit status: 0 after a run, 1 for an unusable file, 2 for usage.
int cpm_main(int argc, char** argv, const char* tool, const cpm_options& options, uint8_t* memory,
             cpm_runner run);

}  // namespace kelvo
