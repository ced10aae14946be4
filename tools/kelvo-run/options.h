// Command line of kelvo-run, the headless runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "debug_run.h"
#include "host/host.h"

namespace kelvo_run {

struct key_press {
    int frame;
    std::vector<uint8_t> codes;  // DIK_ codes held together
    uint8_t joystick[2] = {};    // joystick pins held on ports 1 and 2 (kelvo::joystick_pin bits)
    uint8_t matrix[16] = {};     // MSX keys a controller's buttons hold (set = held)
    int count;                   // frames held
};

// --mouse: the movement the mouse makes in one frame (right and down positive), and the
// buttons held from that frame on (bit 0 left, bit 1 right).
struct mouse_step {
    int frame;
    int dx, dy;
    int buttons;
};

struct typed_text {
    int frame;
    std::string text;
};

// ---- Save states and input recordings (state_run.h) ----
struct state_save {
    int frame;  // saved after this many frames
    std::string file;
};
struct state_options {
    std::vector<state_save> saves;  // --save-state FRAME:FILE, any number
    std::string load;               // --load-state FILE
    std::string record;             // --record FILE
    std::string replay;             // --replay FILE
};
// Takes argv[i] (and its value) when it is one of the options above: 1 when taken, 0 when
// not one of them, -1 on a bad value (with `error` set).
int parse_state_option(int argc, char** argv, int& i, state_options& out, std::string& error);

// The options kelvo-run shares with the desktop program (firmware, --rom, --mapper, --disk,
// --slow, --help; host.h), and its own.
struct options : kelvo::common_options {
    std::string screenshot, wav;
    int frames = 300;
    int depth = 32;
    bool realtime = false;
    // --run-ahead: screenshots and sound come from the machine this many frames ahead.
    int run_ahead = 0;
    std::vector<key_press> presses;
    std::vector<typed_text> typing;
    std::vector<mouse_step> mouse;
    int mouse_port = 1;  // where --mouse plugs the mouse in
    state_options states;
    // The test runner's options: checks, report, raw screenshot, debug ports, drawing.
    check_options checks;
    // Symbol files and --until-break.
    debug_options debug;
    // --control: JSON commands on standard input, answers on standard output (control_run.h).
    bool control = false;
    // --dap: the Debug Adapter Protocol on standard input and output (dap_run.h).
    bool dap = false;
};

// Parses argv; false with `error` set (one line) on bad arguments.
bool parse_options(int argc, char** argv, options& out, std::string& error);

extern const char* usage_text;

}  // namespace kelvo_run
