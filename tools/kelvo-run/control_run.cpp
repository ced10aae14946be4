// kelvo-run's control channel on standard input and output.
#include "control_run.h"

#include <nlohmann/json.hpp>

#include "control/control.h"

namespace kelvo_run {

// fgets hands over at most 4095 bytes per call, so a long line arrives in several parts, and the
// loop keeps reading until a part ends in '\n' or the input ends. Once the limit is passed, the
// text is dropped and the later parts are still read, so the next call starts at the next line. A
// last line without '\n' still returns true.
bool read_request_line(std::FILE* in, size_t limit, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    char buffer[4096];
    bool any = false;
    while (std::fgets(buffer, sizeof buffer, in)) {
        any = true;
        std::string_view part(buffer);
        const bool ends = !part.empty() && part.back() == '\n';
        if (ends) part.remove_suffix(1);
        if (!too_long) {
            if (line.size() + part.size() > limit) {
                too_long = true;
                line.clear();
            } else {
                line.append(part);
            }
        }
        if (ends) break;
    }
    // A CRLF ending loses its CR too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

int run_control(const options& opt, kelvo::HeadlessHost& screen) {
    kelvo::HeadlessControlHost host(screen);
    kelvo::Controller controller(host);
    // Symbols are loaded through the controller's own "load" request before any line is read, and
    // a failure ends the run with the usage status.
    if (!opt.debug.symbol_files.empty()) {
        const nlohmann::json answer =
            controller.answer({{"cmd", "load"}, {"symbols", opt.debug.symbol_files}});
        if (!answer["ok"].get<bool>()) {
            std::fprintf(stderr, "kelvo-run: %s\n", answer["error"].get<std::string>().c_str());
            return exit_usage;
        }
    }
    std::string line;
    bool too_long = false;
    while (!controller.finished() &&
           read_request_line(stdin, longest_request_line, line, too_long)) {
        // Blank lines get no answer, but an overlong line always gets the error answer.
        if (line.find_first_not_of(" \t") == std::string::npos && !too_long) continue;
        const std::string answer =
            too_long ? R"({"id":null,"ok":false,"error":"the line is longer than 4 MB"})"
                     : controller.answer_line(line);
        std::fputs(answer.c_str(), stdout);
        std::fputc('\n', stdout);
        // Each answer is flushed so that the client has it before it sends the next request.
        std::fflush(stdout);
    }
    return exit_passed;
}

}  // namespace kelvo_run
