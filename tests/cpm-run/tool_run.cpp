/*
 * Runs cpm-run through the shell with stdout and stderr redirected into files of a per-process
 * scratch directory, then reads both back; each run overwrites the previous capture.
 */
#include "tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Removed when the test process ends.
struct scratch_directory {
    // The process id keeps test processes running side by side apart.
    std::string path = testing::TempDir() + "cpm-run-test-" + std::to_string(getpid());
    scratch_directory() { std::filesystem::create_directories(path); }
    ~scratch_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string scratch_path(const std::string& name) {
    // Made on the first call; its destructor removes it at process exit.
    static const scratch_directory directory;
    return directory.path + "/" + name;
}

tool_run run_cpm_run(const std::string& arguments) {
    const std::string out_path = scratch_path("stdout");
    const std::string err_path = scratch_path("stderr");
    const std::string command = std::string("'") + CPM_RUN_PATH + "' " + arguments + " >'" +
                                out_path + "' 2>'" + err_path + "'";
    const int status = std::system(command.c_str());
    // A run that did not exit normally, such as one killed by a signal, reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
}
