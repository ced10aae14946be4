// The debugger's command box: hot keys in an empty box, one-word command lines on Enter.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "debugger/debugger.h"
#include "debugger/stops.h"

namespace kelvo {

namespace {

// Blanks and control characters, as the command line's trimming sees them.
bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed_upper_case(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// The next piece of `text` between spaces; a run of spaces counts as one.
std::string_view next_piece(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const size_t end = text.find(' ');
    const std::string_view piece = text.substr(0, end);
    text.remove_prefix(piece.size());
    return piece;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A signed base-16 integer as the C library's strtol reads it with a 32-bit long: optional sign,
// optional 0X, digits up to the first other character, saturating; no digits give 0.
int32_t parse_hex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (text.substr(i, 2) == "0X" && i + 2 < text.size() && hex_digit(text[i + 2]) >= 0) i += 2;
    int64_t magnitude = 0;
    constexpr int64_t limit = int64_t{1} << 31;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i)
        if (magnitude <= limit) magnitude = magnitude * 16 + hex_digit(text[i]);
    if (negative) return static_cast<int32_t>(-std::min(magnitude, limit));
    return static_cast<int32_t>(std::min(magnitude, limit - 1));
}

// A decimal floating-point number (fraction and exponent allowed), read the same in every
// locale: the front end's toolkit may set one whose decimal separator is a comma.
double parse_decimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0.0;
}

// 28,800 slices a second: 60 frames of 480 half-lines. Truncated toward zero, then held within
// the lengths a machine runs with, so that a state saved afterwards loads again.
int32_t slice_length_for(double megahertz) {
    const double length = std::trunc(megahertz * 1000000.0 / 28800.0);
    if (std::isnan(length) || length < shortest_slice_length) return shortest_slice_length;
    if (length > longest_slice_length) return longest_slice_length;
    return static_cast<int32_t>(length);
}

// Commands write `cpu_state`, which only a paused machine allows; a machine running toward a
// breakpoint is paused first, and the window then shows its pages again.
void pause_if_running(const DebugTarget& machine, CommandResult& result) {
    if (!machine.running()) return;
    machine.pause();
    result.pages = CommandResult::Pages::show;
    result.repaint = true;
}

CommandResult hot_key(ZodidazState& form, int key, const DebugTarget& machine) {
    CommandResult result;
    switch (key) {
        case vk_up:
            if (disassembly_start > 0) --disassembly_start;
            result.repaint = true;
            break;
        case vk_down:
            disassembly_start = next_line_address;
            result.repaint = true;
            break;
        case vk_1: result.activate_page = DebuggerPage::cpu; break;
        case vk_2: result.activate_page = DebuggerPage::memory; break;
        case vk_3: result.activate_page = DebuggerPage::sprites; break;
        case vk_4: result.activate_page = DebuggerPage::fdc; break;
        case vk_f7:
            pause_if_running(machine, result);
            take_register_snapshot(form, *machine.cpu);
            if (machine.cpu->halted && machine.cpu->interrupts_enabled) {
                // Only running frames bring the interrupt a halted processor waits for: run to
                // the routine's first instruction, as F8 runs, and list it. No instruction runs
                // before the acceptance, so nothing else can reach that address first.
                const uint16_t entry = interrupt_entry(*machine.cpu);
                disassembly_start = entry;
                machine.cpu->breakpoint = entry;
                result.repaint = false;
                machine.resume();
                break;
            }
            machine.step();
            disassembly_start = listing_start(*machine.cpu);
            result.repaint = true;
            break;
        case vk_f8:
            // Run to the instruction after the first listed one; nothing repaints until the stop.
            pause_if_running(machine, result);
            result.repaint = false;
            last_stop = StopKind::none;
            machine.cpu->breakpoint = static_cast<uint32_t>(next_line_address);
            machine.resume();
            break;
    }
    return result;
}

bool is_hot_key(int key) {
    switch (key) {
        case vk_up:
        case vk_down:
        case vk_1:
        case vk_2:
        case vk_3:
        case vk_4:
        case vk_f7:
        case vk_f8: return true;
        default: return false;
    }
}

}  // namespace

int32_t listing_start(const CpuState& cpu) {
    return cpu.halted ? static_cast<uint16_t>(cpu.pc - 1) : cpu.pc;
}

RegisterValues snapshot_registers(const CpuState& cpu) {
    return {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.sp, cpu.ix, cpu.iy, cpu.pc};
}

void take_register_snapshot(ZodidazState& form, const CpuState& cpu) {
    form.register_snapshot = snapshot_registers(cpu);
}

SymbolTable debugger_symbols;

namespace {

// An address argument: a symbol (as typed, symbols keep their case) or hexadecimal as before.
int32_t command_address(std::string_view original, std::string_view upper) {
    if (const auto address = parse_address(original, debugger_symbols, 16)) return *address;
    return parse_hex(upper);
}

// The words after the command word as typed, split at " if ".
struct BreakArguments {
    std::string_view address, condition;
    bool has_condition = false;
};
BreakArguments break_arguments(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    std::string_view rest = line.substr(std::min(line.size(), line.find(' ')));
    BreakArguments found;
    const std::string upper = trimmed_upper_case(rest);
    const size_t at = (" " + upper + " ").find(" IF ");
    std::string_view plain = rest;
    while (!plain.empty() && is_blank(plain.front())) plain.remove_prefix(1);
    if (at == std::string::npos) {
        found.address = plain.substr(0, plain.find(' '));
        return found;
    }
    found.address = plain.substr(0, at);
    while (!found.address.empty() && is_blank(found.address.back())) found.address.remove_suffix(1);
    found.condition = plain.substr(std::min(plain.size(), at + 3));
    found.has_condition = true;
    return found;
}

std::string hex_text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// "4003 (loop)": an address with its symbol when it has one.
std::string named(uint16_t address) {
    const std::string name = debugger_symbols.describe(address);
    return name.empty() ? hex_text(address) : hex_text(address) + " (" + name + ")";
}

std::string entry_tail(const std::string& condition, uint32_t hit_count, uint32_t hits,
                       bool enabled) {
    std::string text;
    if (!condition.empty()) text += " if " + condition;
    if (hit_count > 1) text += ", from hit " + std::to_string(hit_count);
    text += ", hits " + std::to_string(hits);
    if (!enabled) text += ", off";
    return text;
}

std::string list_text() {
    std::string text;
    for (size_t k = 0; k < breakpoints.size(); ++k) {
        const Breakpoint& b = breakpoints[k];
        text += "B" + std::to_string(k + 1) + " " + named(b.address) +
                entry_tail(b.condition_text, b.hit_count, b.hits, b.enabled) + "\n";
    }
    for (size_t k = 0; k < watchpoints.size(); ++k) {
        const Watchpoint& w = watchpoints[k];
        const bool port = w.kind == WatchKind::in || w.kind == WatchKind::out;
        std::string range = port ? hex_text(w.first).substr(2) : named(w.first);
        if (w.last != w.first) range += "-" + (port ? hex_text(w.last).substr(2) : named(w.last));
        text += "W" + std::to_string(k + 1) + " " + watch_kind_name(w.kind) + " " + range +
                entry_tail(w.condition_text, w.hit_count, w.hits, w.enabled) + "\n";
    }
    return text.empty() ? "no breakpoints or watchpoints" : text.substr(0, text.size() - 1);
}

// Entry n (from 1) of a list of `size`, or every entry for "*"; none when it is neither.
std::optional<std::pair<size_t, size_t>> entries(std::string_view argument, size_t size) {
    if (argument == "*") return std::pair<size_t, size_t>{0, size};
    size_t n = 0;
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), n);
    if (error != std::errc() || end != argument.data() + argument.size() || n == 0 || n > size)
        return std::nullopt;
    return std::pair<size_t, size_t>{n - 1, n};
}

// Gives the machine back to run toward a stop; the pages hide until it comes.
void run_on(const DebugTarget& machine, CommandResult& result) {
    machine.resume();
    result.pages = CommandResult::Pages::hide;
    result.repaint = false;
}

// The commands of the lists and steps; false when `word` is none of them.
bool list_or_step_command(std::string_view word, std::string_view argument, std::string_view line,
                          const DebugTarget& machine, CommandResult& result) {
    const bool watch = word == "W" || word == "WR" || word == "IN" || word == "OUT";
    if (watch) {
        WatchpointParse parsed = parse_watchpoint(line, debugger_symbols, 16);
        if (!parsed.watchpoint) {
            result.message = parsed.error;
            return true;
        }
        pause_if_running(machine, result);
        add_watchpoint(std::move(*parsed.watchpoint));
        result.message = "W" + std::to_string(watchpoints.size()) + " set";
        return true;
    }
    if (word == "BA") {
        const BreakArguments given = break_arguments(line);
        const auto address = parse_address(given.address, debugger_symbols, 16);
        if (!address) {
            result.message = "unknown symbol or bad address '" + std::string(given.address) + "'";
            return true;
        }
        Breakpoint breakpoint;
        breakpoint.address = *address;
        if (given.has_condition) {
            ExpressionParse condition = parse_expression(given.condition, debugger_symbols);
            if (!condition.expression) {
                result.message = condition.error;
                return true;
            }
            breakpoint.condition_text = given.condition;
            breakpoint.condition = std::move(condition.expression);
        }
        pause_if_running(machine, result);
        add_breakpoint(std::move(breakpoint));
        result.message = "B" + std::to_string(breakpoints.size()) + " set";
        return true;
    }
    if (word == "L") {
        result.message = list_text();
        return true;
    }
    if (word == "BD" || word == "WD" || word == "BT" || word == "WT") {
        const bool on_breakpoints = word[0] == 'B';
        const auto range =
            entries(argument, on_breakpoints ? breakpoints.size() : watchpoints.size());
        if (!range) {
            result.message = "no entry '" + std::string(argument) + "' in the list";
            return true;
        }
        pause_if_running(machine, result);
        for (size_t k = range->second; k-- > range->first;) {
            if (word == "BD") remove_breakpoint(k);
            else if (word == "WD") remove_watchpoint(k);
            else if (word == "BT") set_breakpoint_enabled(k, !breakpoints[k].enabled);
            else set_watchpoint_enabled(k, !watchpoints[k].enabled);
        }
        result.message = list_text();
        return true;
    }
    if (word == "G") {
        pause_if_running(machine, result);
        last_stop = StopKind::none;
        run_on(machine, result);
        return true;
    }
    if (word == "T") {
        const auto address = parse_address(break_arguments(line).address, debugger_symbols, 16);
        if (!address) {
            result.message = "unknown symbol or bad address '" + std::string(argument) + "'";
            return true;
        }
        pause_if_running(machine, result);
        start_run_to(*address);
        run_on(machine, result);
        return true;
    }
    if (word == "SO" || word == "SR") {
        pause_if_running(machine, result);
        if (word == "SO" && !machine.cpu->halted && !runs_through(machine.cpu->pc)) {
            // One plain instruction: a step, as F7 makes it.
            machine.step();
            disassembly_start = listing_start(*machine.cpu);
            result.repaint = true;
            return true;
        }
        if (word == "SO") start_step_over();
        else start_step_out();
        run_on(machine, result);
        return true;
    }
    if (word == "SL" || word == "SLO") {
        pause_if_running(machine, result);
        const bool armed = word == "SL" ? start_line_step_into(debugger_symbols)
                                        : start_line_step_over(debugger_symbols);
        if (!armed) {
            result.message = "no C line records are loaded";
            return true;
        }
        run_on(machine, result);
        return true;
    }
    return false;
}

}  // namespace

CommandResult execute_command_line(std::string_view line, const DebugTarget& machine) {
    CommandResult result;
    const std::string text = trimmed_upper_case(line);
    std::string_view rest = text;
    const std::string_view word = next_piece(rest);
    const std::string_view argument = next_piece(rest);
    if (list_or_step_command(word, argument, line, machine, result)) return result;

    const bool takes_argument = word == "B" || word == "U" || word == "SPEED";
    if (!takes_argument && word != "RESET") return result;
    if (takes_argument && argument.empty()) return result;

    // A condition is checked before anything happens: a bad one leaves all as it was.
    const BreakArguments given = break_arguments(line);
    ExpressionParse condition;
    if (word == "B" && given.has_condition) {
        condition = parse_expression(given.condition, debugger_symbols);
        if (!condition.expression) return result;
    }

    pause_if_running(machine, result);
    if (word == "RESET") {
        machine.reset();
        result.repaint = true;
    } else if (word == "B") {
        const int32_t address = command_address(given.address, argument);
        if (given.has_condition) {
            Breakpoint breakpoint;
            breakpoint.address = static_cast<uint16_t>(address);
            breakpoint.condition_text = given.condition;
            breakpoint.condition = std::move(condition.expression);
            set_first_breakpoint(std::move(breakpoint));
        } else {
            machine.cpu->breakpoint = static_cast<uint32_t>(address);
        }
        last_stop = StopKind::none;
        machine.resume();
        result.pages = CommandResult::Pages::hide;
        result.repaint = false;
    } else if (word == "U") {
        disassembly_start = command_address(given.address, argument);
        result.repaint = true;
    } else {
        machine.cpu->slice_length = slice_length_for(parse_decimal(argument));
    }
    return result;
}

CommandResult input_key_down(ZodidazState& form, int key, std::string_view input_text,
                             const DebugTarget& machine) {
    if (input_text.empty()) {
        if (!is_hot_key(key)) {
            form.swallow_input_text = false;
            return {};
        }
        CommandResult result = hot_key(form, key, machine);
        form.swallow_input_text = true;
        return result;
    }
    if (key == vk_return) {
        CommandResult result = execute_command_line(input_text, machine);
        result.empty_input = true;
        form.swallow_input_text = true;
        return result;
    }
    form.swallow_input_text = false;
    return {};
}

bool input_change(const ZodidazState& form) { return form.swallow_input_text; }

}  // namespace kelvo
