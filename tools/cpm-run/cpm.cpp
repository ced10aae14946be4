#include "cpm.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kelvo {

namespace {

// The run's totals line must start on a line of its own even when the program's output does not
// end with a newline.
bool output_at_line_start = true;

void put_console(char c) {
    std::fputc(c, stdout);
    output_at_line_start = c == '\n';
}

}  // namespace

com_file read_com_file(const std::string& path) {
    com_file file;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        file.message = path + ": no such file";
        return file;
    }
    if (!std::filesystem::is_regular_file(status)) {
        file.message = path + ": not a regular file";
        return file;
    }
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) {
        file.message = path + ": cannot open: " + std::strerror(errno);
        return file;
    }
    // One byte more than fits tells an oversized file without reading all of it.
    file.bytes.resize(max_com_size + 1);
    const size_t got = std::fread(file.bytes.data(), 1, file.bytes.size(), stream);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) {
        file.message = path + ": cannot read";
        return file;
    }
    if (got == 0) {
        file.message = path + ": empty file, nothing to run";
        return file;
    }
    if (got > max_com_size) {
        file.message = path + ": too large; a .COM program must fit in " +
                       std::to_string(max_com_size) + " bytes (0x0100-0xFEFF)";
        return file;
    }
    file.bytes.resize(got);
    file.ok = true;
    return file;
}

void prepare_cpm_memory(uint8_t* memory, const std::vector<uint8_t>& program) {
    std::memset(memory, 0, 65536);
    // clang-format off
    const uint8_t page_zero[] = {
        0x0E,          0x00,  // 0x0000 LD C,0: the warm boot is function 0
        0xC3,          bdos_entry,
        0x00,  // 0x0002 JP bdos_entry
        0xC3,          bdos_top & 0xFF,
        bdos_top >> 8,  // 0x0005 JP bdos_top
    };
    // clang-format on
    std::memcpy(memory, page_zero, sizeof page_zero);
    memory[bdos_top] = 0xC9;  // RET, as far as a program can see into the BDOS
    std::memcpy(memory + tpa_start, program.data(), program.size());
}

bool cpm_bdos(const uint8_t* memory, uint8_t function, uint16_t de) {
    switch (function) {
        case 0: return false;
        case 2: put_console(static_cast<char>(de & 0xFF)); break;
        case 9:
            // The string may wrap past 0xFFFF like any processor address; a missing '$' stops after
            // one full turn.
            for (uint32_t n = 0; n < 65536; ++n) {
                const char c = static_cast<char>(memory[static_cast<uint16_t>(de + n)]);
                if (c == '$') break;
                put_console(c);
            }
            break;
        default: break;  // other functions do nothing
    }
    return true;
}

int cpm_main(int argc, char** argv, const char* tool, const cpm_options& options, uint8_t* memory,
             cpm_runner run) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: %s %sPROGRAM.COM\n"
            "Runs a CP/M program with 64 KB of RAM, console output through BDOS functions "
            "2 and 9,\nuntil it jumps to 0x0000, then prints the instructions (opcode "
            "fetches), T-states and host time.\n%s",
            tool, options.usage, options.help);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s %sPROGRAM.COM\n", tool, options.usage);
        return 2;
    }
    const com_file program = read_com_file(argv[1]);
    if (!program.ok) {
        std::fprintf(stderr, "%s: %s\n", tool, program.message.c_str());
        return 1;
    }
    prepare_cpm_memory(memory, program.bytes);

    const auto start = std::chrono::steady_clock::now();
    const run_totals totals = run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!output_at_line_start) std::fputc('\n', stdout);
    std::printf("%llu instructions, %llu T-states, %.3f s, %.1f million instructions/s\n",
                static_cast<unsigned long long>(totals.instructions),
                static_cast<unsigned long long>(totals.t_states), seconds,
                seconds > 0 ? totals.instructions / seconds / 1e6 : 0.0);
    return 0;
}

}  // namespace kelvo
