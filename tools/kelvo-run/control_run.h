// kelvo-run --control: the control channel on standard input and output, one JSON request per
// line in, one answer per line out, until "quit" or the end of the input.
#pragma once

#include <cstdio>
#include <string>

#include "host/host.h"
#include "options.h"

namespace kelvo_run {

// The longest request line taken; a longer one is answered as bad and skipped.
constexpr size_t longest_request_line = 4 * 1024 * 1024;

// Reads one line (without its end) of at most `limit` bytes from `in`; false at the end of the
// input. A longer line is read to its end and comes back with `too_long` set.
bool read_request_line(std::FILE* in, size_t limit, std::string& line, bool& too_long);

// Runs the channel over the booted machine of `opt` (its cartridge and disk in); the exit status.
int run_control(const options& opt, kelvo::HeadlessHost& screen);

}  // namespace kelvo_run
