/*
 * Turns kelvo-run's command line into an options value. parse_options hands argv to
 * parse_arguments, which offers each argument first to the test runner's options, then the
 * debugger's, then the options shared with the desktop program, and only then to the runner's own
 * flags and finally the save-state and recording ones. The first parser that takes an argument
 * wins, and an argument no parser takes is an error. Small helpers read bounded integers and the
 * FRAME:... values of --press, --mouse and --type. After the loop, cross-checks reject clashing
 * modes and input frames the run never reaches, and parse_options turns any error except help into
 * one printable line.
 */
#include "options.h"

#include <cctype>
#include <charconv>

#include "files/files.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace kelvo_run {

const char* usage_text =
    "usage: kelvo-run [--main-rom FILE] [--disk-rom FILE] [--rom FILE] [--mapper TYPE]\n"
    "                 [--disk FILE.dsk|DIR] [--timing spec|ntsc|pal]\n"
    "                 [--frames N] [--depth 16|32] [--slow] [--press FRAME:KEYS:COUNT]...\n"
    "                 [--type FRAME:TEXT] [--screenshot FILE.png] [--wav FILE.wav] [--realtime]\n"
    "                 [--run-ahead 0|1|2]\n"
    "                 [--save-state FRAME:FILE.kst]... [--load-state FILE.kst]\n"
    "                 [--record FILE.kir] [--replay FILE.kir]\n"
    "                 [--mouse FRAME:DX,DY[,BUTTONS]]... [--mouse-port 1|2]\n"
    "       kelvo-run --control [OPTIONS]   JSON commands on standard input, one per line\n"
    "       kelvo-run --dap                 a debug adapter on standard input and output\n"
    "--mouse plugs an MSX mouse into port 1 (or --mouse-port) and moves it DX right and DY down\n"
    "in frame FRAME; BUTTONS (0-3: 1 left, 2 right) are held from that frame on.\n"
    "KEYS are DIK_ names without the prefix, or JOY1-/JOY2- and a game controller's control:\n"
    "UP DOWN LEFT RIGHT (d-pad), STICK-UP..., A B X Y BACK GUIDE START LSTICK RSTICK LB RB LT RT,\n"
    "doing what the default button map says (A, B triggers; X SPACE, Y RETURN, BACK STOP,\n"
    "START F1, LB F2, RB F3, LT F4, RT F5)\n"
    "--rom and --disk also take an image inside a .zip or .gz archive: ARCHIVE when it holds\n"
    "one image of that kind, ARCHIVE:NAME to pick one of several.\n"
    "--main-rom, --disk-rom, --rom, --disk, --mapper and --timing also take their value after '=';\n"
    "-rom0 FILE, -diskA FILE and -slow are the same as --rom, --disk and --slow, as for kelvo.\n";

namespace {

// True only when from_chars consumes the whole string and the number lies in [min, max]. "12x",
// "", " 12", "+5" and out-of-range text all give false. When false comes from trailing text or the
// bounds, value has already been written, so callers must not rely on it.
bool parse_int(const std::string& text, int& value, int min, int max) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= min && value <= max;
}

// "\n" in the text stands for RETURN; "\\" for a backslash.
std::string unescape(const std::string& text) {
    std::string out;
    // A backslash before any character yields that character, with 'n' becoming a newline: "a\\tb"
    // gives "atb". A backslash that is the last character is kept as it is.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "JOY1-UP", "JOY2-START" and the like: a control of the game controller on that port, doing
// what the default button map says (a joystick pin or an MSX key). False for other names.
bool parse_joystick(std::string name, key_press& press) {
    // Upper-casing lets "joy1-up" match. The size check needs at least "JOY1-" plus one character
    // before the fixed positions 3 and 4 are read.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() < 6 || name.compare(0, 3, "JOY") != 0 || (name[3] != '1' && name[3] != '2') ||
        name[4] != '-')
        return false;
    // A negative result means the text after the dash names no control. Returning false lets
    // parse_press try the name as a DIK_ key instead.
    const int control = kelvo::pad_control_by_name(std::string_view(name).substr(5));
    if (control < 0) return false;
    // The default map is built once, on the first call, and reused by later calls.
    static const kelvo::pad_map map = kelvo::default_pad_map();
    // name[3] - '1' turns port '1' or '2' into index 0 or 1. The control goes into that port's
    // joystick byte and the press's shared matrix.
    kelvo::press_pad_control(map, control, press.joystick[name[3] - '1'], press.matrix);
    return true;
}

bool parse_press(const std::string& arg, key_press& press, std::string& error) {
    // The frame is read before the first colon and the count after the last, so "10:A,LSHIFT:5"
    // gives frame 10, keys "A,LSHIFT" and count 5. A single colon leaves first == last and is
    // rejected.
    const size_t first = arg.find(':');
    const size_t last = arg.rfind(':');
    if (first == std::string::npos || first == last) {
        error = "--press wants FRAME:KEYS:COUNT, got '" + arg + "'";
        return false;
    }
    if (!parse_int(arg.substr(0, first), press.frame, 0, 100000000) ||
        !parse_int(arg.substr(last + 1), press.count, 1, 100000000)) {
        error = "--press: bad frame or count in '" + arg + "'";
        return false;
    }
    const std::string keys = arg.substr(first + 1, last - first - 1);
    size_t start = 0;
    // The <= makes the segment after the last comma count as a name. An empty KEYS or a trailing
    // comma therefore gives an empty name, which goes to the lookups like any other.
    while (start <= keys.size()) {
        size_t comma = keys.find(',', start);
        if (comma == std::string::npos) comma = keys.size();
        const std::string name = keys.substr(start, comma - start);
        if (parse_joystick(name, press)) {
            start = comma + 1;
            continue;
        }
        const int code = kelvo::dik_code_by_name(name);
        if (code < 0) {
            error = "--press: unknown key '" + name +
                    "' (use DIK_ names without the prefix, or JOY1-UP etc.)";
            return false;
        }
        // Codes are kept in the order given, and a repeated key is added again.
        press.codes.push_back(static_cast<uint8_t>(code));
        start = comma + 1;
    }
    return true;
}

// "FRAME:DX,DY[,BUTTONS]".
bool parse_mouse(const std::string& arg, mouse_step& step, std::string& error) {
    // "5:3,-2,1" gives frame 5, dx 3, dy -2 and buttons 1. The parts are split by commas only
    // after the first colon, so without a colon parts stays empty and the check below fails.
    const size_t colon = arg.find(':');
    std::vector<std::string> parts;
    if (colon != std::string::npos) {
        size_t start = colon + 1;
        for (;;) {
            const size_t comma = arg.find(',', start);
            parts.push_back(arg.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    if (colon == std::string::npos || parts.size() < 2 || parts.size() > 3) {
        error = "--mouse wants FRAME:DX,DY[,BUTTONS], got '" + arg + "'";
        return false;
    }
    // Cleared first, so the two-part form means no buttons are held.
    step.buttons = 0;
    const char* bad = nullptr;
    // Only the first bad field is named in the message.
    if (!parse_int(arg.substr(0, colon), step.frame, 0, 100000000)) bad = "frame";
    else if (!parse_int(parts[0], step.dx, -32767, 32767)) bad = "DX (-32767 to 32767)";
    else if (!parse_int(parts[1], step.dy, -32767, 32767)) bad = "DY (-32767 to 32767)";
    else if (parts.size() == 3 && !parse_int(parts[2], step.buttons, 0, 3))
        bad = "BUTTONS (0-3: 1 left, 2 right)";
    if (bad) {
        error = std::string("--mouse: bad ") + bad + " in '" + arg + "'";
        return false;
    }
    return true;
}

}  // namespace

// ---- Save states and input recordings ----

int parse_state_option(int argc, char** argv, int& i, state_options& out, std::string& error) {
    const std::string arg = argv[i];
    std::string* target = arg == "--load-state" ? &out.load
                          : arg == "--record"   ? &out.record
                          : arg == "--replay"   ? &out.replay
                                                : nullptr;
    // Not one of these options: i is left untouched so the caller can try other parsers.
    if (!target && arg != "--save-state") return 0;
    // A missing value and an empty next argument are both refused.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = arg + " needs a value";
        return -1;
    }
    // Advancing i consumes the value, so the caller's loop skips it.
    const std::string v = argv[++i];
    if (target) {
        *target = v;
        return 1;
    }
    // The split is at the first colon, so the file name may itself hold colons: "120:C:\\s.kst"
    // gives frame 120 and file "C:\\s.kst". An empty file name is refused.
    const size_t colon = v.find(':');
    state_save save;
    if (colon == std::string::npos || !parse_int(v.substr(0, colon), save.frame, 0, 100000000) ||
        colon + 1 == v.size()) {
        error = "--save-state wants FRAME:FILE, got '" + v + "'";
        return -1;
    }
    save.file = v.substr(colon + 1);
    // Each --save-state adds one entry; nothing here rejects duplicate frames or files.
    out.saves.push_back(save);
    return 1;
}

namespace {

bool parse_arguments(int argc, char** argv, options& out, std::string& error) {
    // take_common_option works on a vector and a size_t index, so argv is copied once for it.
    const std::vector<std::string> args(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        // The test runner's options first (checks.h).
        const int taken = parse_check_option(argc, argv, i, out.checks, error);
        if (taken < 0) return false;
        if (taken > 0) continue;
        // Then the debugger's (debug_run.h).
        const int debug_taken = parse_debug_option(argc, argv, i, out.debug, error);
        if (debug_taken < 0) return false;
        if (debug_taken > 0) continue;
        // take_common_option may move the index past a value it consumed; the new index is written
        // back to i before i is used again.
        size_t at = static_cast<size_t>(i);
        const int common = kelvo::take_common_option(args, at, out, error);
        i = static_cast<int>(at);
        if (common < 0) return false;
        // Help is checked before the common > 0 continue, so --help ends parsing at once. The
        // "help" marker is passed through parse_options unchanged so the caller can tell it from a
        // real error.
        if (out.help) {
            error = "help";
            return false;
        }
        if (common > 0) continue;
        const std::string arg = argv[i];
        // Reads the next argument into target and advances i past it. It fails on a missing or
        // empty value, setting error.
        auto value = [&](std::string& target) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = arg + " needs a value";
                return false;
            }
            target = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--screenshot") {
            if (!value(out.screenshot)) return false;
        } else if (arg == "--wav") {
            if (!value(out.wav)) return false;
        } else if (arg == "--frames") {
            if (!value(v)) return false;
            if (!parse_int(v, out.frames, 0, 100000000)) {
                error = "--frames wants a number of frames, got '" + v + "'";
                return false;
            }
        } else if (arg == "--depth") {
            if (!value(v)) return false;
            if (v != "16" && v != "32") {
                error = "--depth must be 16 or 32, got '" + v + "'";
                return false;
            }
            out.depth = v == "16" ? 16 : 32;
        } else if (arg == "--realtime") {
            out.realtime = true;
        } else if (arg == "--control") {
            out.control = true;
        } else if (arg == "--dap") {
            out.dap = true;
        } else if (arg == "--run-ahead") {
            if (!value(v)) return false;
            // The upper bound comes from kelvo::largest_run_ahead, while the message names 0, 1 or
            // 2.
            if (!parse_int(v, out.run_ahead, 0, static_cast<int>(kelvo::largest_run_ahead))) {
                error = "--run-ahead wants 0, 1 or 2 frames, got '" + v + "'";
                return false;
            }
        } else if (arg == "--press") {
            if (!value(v)) return false;
            key_press press;
            if (!parse_press(v, press, error)) return false;
            out.presses.push_back(press);
        } else if (arg == "--mouse") {
            if (!value(v)) return false;
            mouse_step step;
            if (!parse_mouse(v, step, error)) return false;
            out.mouse.push_back(step);
        } else if (arg == "--mouse-port") {
            if (!value(v)) return false;
            if (v != "1" && v != "2") {
                error = "--mouse-port must be 1 or 2, got '" + v + "'";
                return false;
            }
            // Turns the checked digit '1' or '2' into the number 1 or 2.
            out.mouse_port = v[0] - '0';
        } else if (arg == "--type") {
            if (!value(v)) return false;
            // Only the first colon splits, so "60:a:b" types "a:b" at frame 60.
            const size_t colon = v.find(':');
            typed_text typing;
            if (colon == std::string::npos ||
                !parse_int(v.substr(0, colon), typing.frame, 0, 100000000)) {
                error = "--type wants FRAME:TEXT, got '" + v + "'";
                return false;
            }
            typing.text = unescape(v.substr(colon + 1));
            out.typing.push_back(typing);
        } else if (const int taken = parse_state_option(argc, argv, i, out.states, error);
                   taken != 0) {
            // parse_state_option has already stored the value and advanced i.
            if (taken < 0) return false;
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    if (out.control && out.dap) {
        error = "--control and --dap cannot be used together";
        return false;
    }
    // frames starts at 300, so this only fires when --frames 0 is given.
    if (!out.screenshot.empty() && out.frames == 0) {
        error = "--screenshot: a run of 0 frames draws no picture";
        return false;
    }
    // Keys given for frames the run does not reach would be ignored without a word.
    for (const key_press& press : out.presses)
        if (press.frame >= out.frames) {
            error = "--press: frame " + std::to_string(press.frame) +
                    " comes after the last (--frames " + std::to_string(out.frames) + ")";
            return false;
        }
    for (const mouse_step& step : out.mouse)
        if (step.frame >= out.frames) {
            error = "--mouse: frame " + std::to_string(step.frame) +
                    " comes after the last (--frames " + std::to_string(out.frames) + ")";
            return false;
        }
    for (const typed_text& typing : out.typing)
        if (typing.frame >= out.frames) {
            error = "--type: frame " + std::to_string(typing.frame) +
                    " comes after the last (--frames " + std::to_string(out.frames) + ")";
            return false;
        }
    // The check options are validated last, against the final frame count.
    return validate_check_options(out.checks, out.frames, error);
}

}  // namespace

bool parse_options(int argc, char** argv, options& out, std::string& error) {
    // The message repeats what was given; it stays one line of printable text whatever that was.
    const bool parsed = parse_arguments(argc, argv, out, error);
    // The message may echo user input, so it is made printable; "help" is left exact because
    // callers compare against it.
    if (!parsed && error != "help") error = kelvo::printable_text(error);
    return parsed;
}

}  // namespace kelvo_run
