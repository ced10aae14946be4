// kelvo-run --dap: a debug adapter on standard input and output, framed as editors frame it
// ("Content-Length: N", an empty line, N bytes of JSON), headless.
#pragma once

#include "options.h"

namespace kelvo_run {

// Serves one client until it disconnects or its input ends; the exit status.
int run_dap(const options& opt);

}  // namespace kelvo_run
