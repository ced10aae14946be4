// kelvo-run --dap: a debug adapter on standard input and output, framed as editors frame it
// ("Content-Length: N", an empty line, N bytes of JSON), headless.
#pragma once

#include <cstdio>
#include <string>

#include "options.h"

namespace kelvo_run {

// The largest message body taken; a larger one is skipped.
constexpr size_t largest_dap_message = 16 * 1024 * 1024;

// Bytes from a descriptor, read in blocks without the C library's stream locks (the reading
// thread may still wait in a read when the process ends).
class ByteReader {
public:
    explicit ByteReader(int descriptor) : descriptor_(descriptor) {}
    // The next byte, or EOF at the end of the input (or on an error).
    int get();

private:
    int descriptor_;
    char buffer_[4096];
    size_t at_ = 0, end_ = 0;
};

// Reads one framed message body from `in`: true with `body` set; false at the end of the input.
// A frame with a bad or missing length, or one too large, leaves `body` empty and `problem` set.
bool read_dap_message(ByteReader& in, std::string& body, std::string& problem);

// Serves one client until it disconnects or its input ends; the exit status.
int run_dap(const options& opt);

}  // namespace kelvo_run
