// Runs cpm-run as a user would and captures what it prints.
#pragma once

#include <string>

struct tool_run {
    int exit_status;
    std::string out;
    std::string err;
};

// `arguments` is passed to the shell as written.
tool_run run_cpm_run(const std::string& arguments);

// A path for a scratch file of this test process (test processes may run side by side).
std::string scratch_path(const std::string& name);
