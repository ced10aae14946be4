// kelvo-run as a test runner: expectations about memory, VRAM, registers and the picture at
// given frames, a stop condition written by the program itself, the raw MSX picture, the debug
// output ports, and the JSON report of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"

namespace kelvo_run {

// A check's FRAME given as "end": made after the last frame the run ran.
constexpr int end_of_run = -1;

enum class check_kind { memory, vram, reg, screenshot };

struct check {
    check_kind kind = check_kind::memory;
    std::string option;    // "--expect-memory" and so on
    std::string argument;  // as given on the command line
    int frame = 0;         // made after this many frames, or `end_of_run`
    uint16_t address = 0;  // memory and VRAM
    std::vector<uint8_t> bytes;
    std::string reg;  // register name in capitals
    uint16_t value = 0;
    std::string file;  // the expected picture
    // ADDR (or a 16-bit register's VALUE) given as a symbol; `address` or `value` is set once
    // the symbol files are read (debug_run.h).
    std::string symbol;
};

// --until-memory: the run ends after the first frame at which these bytes are at `address`.
struct until_condition {
    bool set = false;
    std::string argument;
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
    std::string symbol;  // ADDR given as a symbol (debug_run.h)
};

// The test runner's options, apart from the run's own.
struct check_options {
    std::vector<check> checks;
    until_condition until;
    int tolerance = 0;         // each colour channel may differ by this much
    int tolerance_pixels = 0;  // this many pixels may differ by more
    std::string report;
    std::string screenshot_raw;
    bool raw_border = false;
    bool debug_port = false;
    std::string debug_out;
    bool render_all = false;
};

// Takes argv[i] (and its value, advancing `i`) when it is one of the test runner's options.
// 0: not one of them; 1: taken; -1: bad, with `error` set.
int parse_check_option(int argc, char** argv, int& i, check_options& out, std::string& error);
// Consistency of the test runner's options with the run of `frames` frames; false with `error`.
bool validate_check_options(const check_options& options, int frames, std::string& error);

extern const char* checks_usage_text;

// Exit statuses.
constexpr int exit_passed = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
constexpr int exit_timeout = 3;
constexpr int exit_file_error = 4;  // a file could not be loaded or written

// The figures of a finished run.
struct run_figures {
    int frames = 0;
    uint64_t tstates = 0;
    double wall_seconds = 0;
    double frame_seconds = 0.016;  // a frame's length in the timing run
};

// The picture of a frame by MSX pixels (296 x 240 palette indices, see `shown_indices`) as RGB
// in the plain palette: the 256 x 192 picture, or with its border 296 x 240.
kelvo::rgb_picture raw_picture(const uint8_t* indices, bool with_border);

// Runs the checks of one run, frame by frame, on the thread that runs the machine.
class check_runner {
public:
    // `end_picture`: a picture of the run's last frame is wanted (a screenshot of the end).
    check_runner(const check_options& options, int frames, bool end_picture);

    // Reads the expected pictures; false with `error` set when one cannot be used.
    bool load_pictures(std::string& error);
    // The run's length once known for sure (a replay without --frames runs as long as the
    // recording).
    void set_frames(int frames) { frames_ = frames; }
    // Whether the frame that brings the count to `frame` must be drawn.
    bool picture_needed(int frame) const;
    // The picture buffer the frame driver fills on drawn frames (see `shown_indices`).
    uint8_t* indices() { return indices_.data(); }
    // Makes the checks due after `frame` frames (0 before the first); true when the --until
    // condition now holds and the run should end.
    bool after_frame(int frame);
    // Makes the end-of-run checks after the run's last frame `frame`.
    void finish(int frame);
    // A stop condition kept elsewhere (--until-break, debug_run.h) that the run never met:
    // the run timed out, and `line` is printed with the outcome.
    void set_missed_stop(std::string line) { missed_stop_ = std::move(line); }
    // Prints a line for each check that failed or was not reached, and for a timeout.
    void print_outcome(std::FILE* out) const;
    int exit_status() const;
    // Writes the JSON report; false with `error` set when the file cannot be written.
    bool write_report(const std::string& path, const run_figures& figures,
                      std::string& error) const;
    // Writes the raw picture of the last drawn frame.
    bool write_raw_screenshot(const std::string& path, std::string& error) const;

private:
    struct outcome {
        bool made = false;
        bool passed = false;
        int frame = 0;
        std::string expected, found, detail;
    };
    void make(size_t index, int frame);

    const check_options& options_;
    int frames_;
    bool end_picture_;
    std::vector<uint8_t> indices_;
    std::vector<kelvo::rgb_picture> pictures_;  // by check index; empty for other kinds
    std::vector<outcome> outcomes_;
    bool until_met_ = false;
    int until_frame_ = 0;
    int last_frame_ = 0;
    std::string missed_stop_;
};

}  // namespace kelvo_run
