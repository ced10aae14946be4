// kelvo-run's symbol files and --until-break, over the debugger core.
#include "debug_run.h"

#include <charconv>
#include <string>
#include <string_view>

#include "z80/z80.h"

namespace kelvo_run {

const char* debug_usage_text =
    "Debugging:\n"
    "  --symbols FILE                     symbol file (SDCC .noi/.map/.cdb, equate or address\n"
    "                                     list); repeatable; every ADDR above may be a symbol\n"
    "  --until-break 'LOCATION [if COND]' end the run when the processor is about to execute\n"
    "                                     LOCATION (address, symbol or file.c:LINE) with COND\n"
    "  --until-watch 'W ADDR[-END] [if COND]'\n"
    "                                     end the run after an access with COND true: W write,\n"
    "                                     WR read, IN port in, OUT port out\n";

// --symbols adds to the list on each use, while a repeated --until-break or --until-watch keeps
// only its last value.
int parse_debug_option(int argc, char** argv, int& i, debug_options& out, std::string& error) {
    const std::string arg = argv[i];
    if (arg != "--symbols" && arg != "--until-break" && arg != "--until-watch") return 0;
    if (i + 1 >= argc) {
        error = arg + " needs a value";
        return -1;
    }
    const std::string value = argv[++i];
    if (arg == "--symbols") out.symbol_files.push_back(value);
    else if (arg == "--until-break") out.until_break = value;
    else out.until_watch = value;
    return 1;
}

namespace {

// Only spaces are trimmed; tabs stay part of the text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// "file.c:LINE"; none when the text is not of that form.
bool source_place(std::string_view text, std::string_view& file, int& line) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    // The whole text after the colon must be digits, so "prog.c:15x" is not a source place and
    // falls through to the symbol parse.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return false;
    file = text.substr(0, colon);
    return true;
}

// The address of LOCATION: a source place, a symbol (NAME+OFFSET) or a number.
bool break_location(std::string_view text, const kelvo::SymbolTable& symbols, uint16_t& address,
                    std::string& error) {
    std::string_view file;
    int line = 0;
    if (source_place(text, file, line)) {
        const auto found = symbols.line_address(file, line);
        if (!found) {
            // The extra note says when the table holds no line records at all, rather than none
            // for this file.
            error = "--until-break: no code for the source line " + std::string(text) +
                    (symbols.c_lines().empty() ? " (no line records are loaded)" : "");
            return false;
        }
        address = *found;
        return true;
    }
    const auto found = kelvo::parse_address(text, symbols, 10);
    if (!found) {
        error = "--until-break: unknown symbol '" + std::string(text) + "'";
        return false;
    }
    address = *found;
    return true;
}

}  // namespace

bool debug_run::prepare(const debug_options& options, check_options& checks, std::string& error,
                        std::FILE* warnings) {
    // The files go into one table in order, and the first one that fails stops the run. A warning
    // is printed but does not fail the run.
    for (const std::string& path : options.symbol_files) {
        const kelvo::SymbolLoad load = kelvo::load_symbol_file(path, symbols_);
        if (!load.ok) {
            error = load.message;
            return false;
        }
        if (!load.warning.empty()) std::fprintf(warnings, "kelvo-run: %s\n", load.warning.c_str());
    }

    // A check without a symbol keeps the address parsed from its argument. Otherwise the bytes
    // must fit below `limit`: in VRAM (0x4000), a symbol at 0x3FFE with 3 bytes gives 0x4001 and
    // is refused. In memory, 0xFFFF with one byte reaches exactly 0x10000 and passes.
    const auto resolve = [&](const std::string& option, const std::string& argument,
                             const std::string& symbol, uint16_t& address, size_t length,
                             uint32_t limit) {
        if (symbol.empty()) return true;
        const auto found = kelvo::parse_address(symbol, symbols_, 10);
        if (!found) {
            error = option + " " + argument + ": unknown symbol '" + symbol + "'";
            return false;
        }
        if (*found + length > limit) {
            error = option + " " + argument + ": the bytes at " + symbol + " pass the end";
            return false;
        }
        address = *found;
        return true;
    };
    for (check& c : checks.checks) {
        const bool video = c.kind == check_kind::vram;
        // A register check takes its symbol into `value`, and every other kind takes it into
        // `address`.
        uint16_t& target = c.kind == check_kind::reg ? c.value : c.address;
        if (!resolve(c.option, c.argument, c.symbol, target, c.bytes.size(),
                     video ? 0x4000 : 0x10000))
            return false;
    }
    // An unset --until-memory has no symbol and passes untouched.
    if (!resolve("--until-memory", checks.until.argument, checks.until.symbol, checks.until.address,
                 checks.until.bytes.size(), 0x10000))
        return false;

    until_watch_ = options.until_watch;
    // The watchpoint list is emptied on every call, so it holds at most this run's watchpoint.
    kelvo::clear_watchpoints();
    if (!until_watch_.empty()) {
        kelvo::WatchpointParse watch = kelvo::parse_watchpoint(until_watch_, symbols_, 10);
        if (!watch.watchpoint) {
            error = "--until-watch: " + watch.error;
            return false;
        }
        kelvo::add_watchpoint(std::move(*watch.watchpoint));
    }

    until_break_ = options.until_break;
    if (until_break_.empty()) return true;
    // The text is split at its first " if ": "main+3 if A==5" gives location "main+3" and
    // condition "A==5". Trimming comes first, so "main if " becomes "main if" and is all location.
    std::string_view text = trim(until_break_);
    std::string_view condition_text;
    if (const size_t at = text.find(" if "); at != std::string_view::npos) {
        condition_text = trim(text.substr(at + 4));
        text = trim(text.substr(0, at));
    }
    kelvo::Breakpoint breakpoint;
    if (!break_location(text, symbols_, breakpoint.address, error)) return false;
    if (!condition_text.empty()) {
        kelvo::ExpressionParse condition = kelvo::parse_expression(condition_text, symbols_);
        if (!condition.expression) {
            error = "--until-break: " + condition.error;
            return false;
        }
        breakpoint.condition_text = condition_text;
        breakpoint.condition = std::move(condition.expression);
    }
    // Breakpoints are replaced only once the location and the condition have both parsed. Without
    // --until-break, the list is left as it is.
    kelvo::clear_breakpoints();
    kelvo::add_breakpoint(std::move(breakpoint));
    return true;
}

bool debug_run::stopped() const {
    // Each of the debugger's recorded stops counts only when its own option was given.
    return (until_break_set() && kelvo::last_breakpoint_stop) ||
           (!until_watch_.empty() && kelvo::last_watch_stop);
}

void debug_run::print_stop(std::FILE* out) const {
    const kelvo::CpuState& cpu = kelvo::cpu_state;
    // A watch stop is reported in preference to a breakpoint stop.
    if (kelvo::last_watch_stop) {
        std::fprintf(out, "watch %s: %s\n",
                     kelvo::describe_watch_hit(*kelvo::last_watch_stop, symbols_).c_str(),
                     kelvo::register_line(cpu).c_str());
        return;
    }
    std::string place = symbols_.describe(cpu.pc);
    char address[8];
    std::snprintf(address, sizeof address, "%04X", cpu.pc);
    // With a symbol, the address follows in parentheses, and a known source line is added:
    // "main+0x3 (4003) prog.c:15". Without a symbol, only "4003" is shown.
    place = place.empty() ? address : place + " (" + address + ")";
    if (const kelvo::SourceLine* line = symbols_.c_line_at(cpu.pc))
        place += " " + line->file + ":" + std::to_string(line->line);
    std::fprintf(out, "break at %s: %s\n", place.c_str(), kelvo::register_line(cpu).c_str());
}

std::string debug_run::timeout_line(int frames) const {
    std::string options;
    if (until_break_set()) options = "--until-break " + until_break_;
    // With both options given, both appear: "TIMEOUT --until-break main --until-watch W C000: not
    // reached in 300 frames".
    if (!until_watch_.empty())
        options += (options.empty() ? "" : " ") + ("--until-watch " + until_watch_);
    return "TIMEOUT " + options + ": not reached in " + std::to_string(frames) + " frames";
}

}  // namespace kelvo_run
