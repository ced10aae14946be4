// kelvo-run's debugger options: the developer's symbol files, symbols in the checks' addresses,
// and a run that ends at a source place (--until-break) through the debugger's breakpoint list
// or after an access (--until-watch) through its watchpoint list.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "checks.h"
#include "debugger/debugger.h"

namespace kelvo_run {

struct debug_options {
    std::vector<std::string> symbol_files;  // --symbols FILE, any number, read in order
    std::string until_break;                // --until-break 'LOCATION [if CONDITION]'; empty: none
    std::string until_watch;  // --until-watch 'W ADDR[-END] [if CONDITION]'; empty: none
};

// Takes argv[i] (and its value) when it is one of the options above: 1 when taken, 0 when not
// one of them, -1 on a missing value (with `error` set).
int parse_debug_option(int argc, char** argv, int& i, debug_options& out, std::string& error);

extern const char* debug_usage_text;

// The symbols of one run and its --until-break stop.
class debug_run {
public:
    // Reads the symbol files (a skipped-lines warning goes to `warnings`), gives every check's
    // symbol its address and sets the --until-break breakpoint and --until-watch watchpoint.
    // False with `error` set on a file that cannot be read, an unknown symbol, a bad condition,
    // a source line without code or a watchpoint that is none.
    bool prepare(const debug_options& options, check_options& checks, std::string& error,
                 std::FILE* warnings);
    bool until_break_set() const { return !until_break_.empty(); }
    bool stop_set() const { return until_break_set() || !until_watch_.empty(); }
    // The processor stopped before the --until-break location with its condition true, or
    // after the --until-watch access.
    bool stopped() const;
    // "break at main+0x3 (prog.c:15): AF=... PC=..." or "watch write C000 (counter) = 05 by
    // 401A (bump+0x3, counter.c:23): AF=...".
    void print_stop(std::FILE* out) const;
    // The TIMEOUT line of a run of `frames` frames that never stopped.
    std::string timeout_line(int frames) const;

private:
    kelvo::SymbolTable symbols_;
    std::string until_break_;
    std::string until_watch_;
};

}  // namespace kelvo_run
