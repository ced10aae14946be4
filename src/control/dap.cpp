// The debug adapter: Debug Adapter Protocol requests over the machine and the debugger core.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "control/control.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo {

using nlohmann::json;

namespace {

// The variablesReference the "scopes" reply gives the Registers scope. variables and setVariable
// branch on it, and dataBreakpointInfo refuses it because registers have no address to watch.
constexpr int64_t registers_reference = 1;
// The variablesReference of the "C globals" scope. scopes offers that scope only when the symbol
// table holds C symbols.
constexpr int64_t globals_reference = 2;
// The single thread reported by "threads". stopped() puts this id in every stopped event.
constexpr int64_t thread_id = 1;

// The standard base64 alphabet, where a character's index is its 6-bit value. base64_decode finds
// the index with strchr, which also matches the terminating NUL, so that function rejects '\0' on
// its own.
constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Upper-case hex with a "0x" prefix, zero-padded to at least `digits` digits; for example,
// hex(0xC0, 4) gives "0x00C0". The 16-byte buffer holds "0x" plus the eight digits of the largest
// 32-bit value.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Returns the text after the last '/' or '\\', so both separator styles work. A path with neither
// is returned whole, and one ending in a separator gives "".
std::string base_name(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The name without its extension: assembly line records name the module.
std::string stem(std::string_view path) {
    std::string name = base_name(path);
    // A dot at position 0 is not taken as an extension, so ".profile" stays whole. "src/main.c"
    // gives "main".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A line record matches the client's path in three cases: the two are equal, their final
// components are equal, or the record has no dot and equals the client's stem. The last case
// covers module-named assembly records: "game" matches "src/game.asm".
bool same_file(std::string_view record, std::string_view client) {
    return record == client || base_name(record) == base_name(client) ||
           (record.find('.') == std::string_view::npos && record == stem(client));
}

// The line at or after `line` of `file` that made code, and its first address.
std::optional<SourceLine> line_with_code(const SymbolTable& symbols, std::string_view file,
                                         int line) {
    // A C source's lines are the C records; the assembly records name the module, whose
    // listing is the generated assembly file, not the C one.
    const std::string name = base_name(file);
    // The size test needs at least one character before ".c" or ".h", so a file named just ".c" is
    // not treated as C source.
    const bool c_source = name.size() > 2 && (name.ends_with(".c") || name.ends_with(".h"));
    std::optional<SourceLine> best;
    for (const auto* records : {&symbols.c_lines(), &symbols.assembly_lines()}) {
        if (c_source && records == &symbols.assembly_lines()) continue;
        for (const SourceLine& record : *records) {
            if (record.line < line || !same_file(record.file, file)) continue;
            if (!best || record.line < best->line ||
                (record.line == best->line && record.address < best->address))
                best = record;
        }
    }
    // Empty when no record for this file lies at or after `line`. set_marks then leaves the
    // breakpoint unverified.
    return best;
}

// The value of a C variable as its type gives it.
std::string c_value(const CSymbol& symbol) {
    const CType& type = symbol.type;
    if (type.kind == CType::Kind::function) return "function at " + hex(symbol.address, 4);
    // Functions, arrays, structures, floats and sizes of 0 or over 4 bytes are not read as
    // numbers. They are described only by size and address.
    if (type.kind == CType::Kind::array || type.kind == CType::Kind::structure ||
        type.kind == CType::Kind::floating || type.size > 4 || type.size == 0)
        return std::to_string(type.size) + " bytes at " + hex(symbol.address, 4);
    // Builds the value little-endian by reading from the highest byte down and shifting earlier
    // bytes up. For example, 0x34 at the address and 0x12 after it give 0x1234.
    uint32_t value = 0;
    for (int i = type.size - 1; i >= 0; --i)
        value = (value << 8) | peek_byte(symbol.address + static_cast<uint32_t>(i));
    // Pointers print in hex, two digits per byte, so a 2-byte pointer prints as "0xC000".
    if (type.kind == CType::Kind::pointer) return hex(value, type.size * 2);
    // When the type is signed and its top bit is set, 2 to the power of its bit count is
    // subtracted. A one-byte 0xFF becomes 255 - 256 = -1. The size < 8 test keeps the shift inside
    // int64_t.
    int64_t number = value;
    if (type.is_signed && type.size < 8 && (value >> (type.size * 8 - 1)) & 1)
        number -= int64_t{1} << (type.size * 8);
    return std::to_string(number);
}

// "N" and ">= N": stop from the Nth hit on, as the lists count; false for other texts.
bool parse_hit_count(const std::string& text, uint32_t& count) {
    std::string digits = text;
    // A leading ">=" is removed, so "5" and ">= 5" give the same count. Spaces after it are
    // skipped next.
    if (digits.rfind(">=", 0) == 0) digits = digits.substr(2);
    digits.erase(0, digits.find_first_not_of(' '));
    // Fewer than ten digits keeps the value at most 999999999, which fits uint32_t, so stoul
    // cannot overflow the cast. On false, `count` is left unchanged.
    if (digits.empty() || digits.size() >= 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c); }))
        return false;
    count = static_cast<uint32_t>(std::stoul(digits));
    return true;
}

// A frame's name: the routine for a C line (its offset says nothing the line does not), else
// the nearest label with its offset, else the address.
std::string frame_name(const SymbolTable& symbols, uint16_t address) {
    // describe gives "" when it knows nothing about the address, and then the bare hex address is
    // the name.
    std::string name = symbols.describe(address);
    if (name.empty()) return hex(address, 4);
    // For an address within a C line, everything from the first '+' is cut, leaving the routine
    // name. With no '+', find returns npos and substr keeps the whole name.
    if (symbols.c_line_at(address)) name = name.substr(0, name.find('+'));
    return name;
}

// A data breakpoint's id: "0xC000:2", the first address and the number of bytes.
std::string data_id(uint16_t address, unsigned bytes) {
    // set_data_marks parses this form back: it splits at the last ':' and reads the byte count
    // after it.
    return hex(address, 4) + ":" + std::to_string(bytes);
}

}  // namespace

// Each group of three bytes becomes four characters by splitting the 24-bit value n into four
// 6-bit indexes. A short last group is zero-filled and its missing characters become '='. One byte
// 0x4D gives n = 0x4D0000, indexes 19 and 16, and so "TQ==". Empty input gives "".
std::string base64_encode(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += base64_digits[(n >> 18) & 63];
        text += base64_digits[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? base64_digits[(n >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? base64_digits[n & 63] : '=';
    }
    return text;
}

// Six-bit values collect in `bits`, and every four of them yield three bytes. '=' is only counted,
// and any digit after one fails, so padding can appear only at the end. Characters outside the
// alphabet, whitespace included, fail.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const char* at = std::strchr(base64_digits, c);
        // strchr finds the string's terminator when c is '\0', so that case is rejected here along
        // with unknown characters.
        if (!at || c == '\0' || padding) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(at - base64_digits);
        if (++count == 4) {
            bytes.push_back(static_cast<uint8_t>(bits >> 16));
            bytes.push_back(static_cast<uint8_t>(bits >> 8));
            bytes.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // A single leftover digit holds only 6 bits, too few for a byte, so it fails. More than two
    // '=' also fails.
    if (count == 1 || padding > 2) return std::nullopt;
    // Two leftover digits (12 bits) give one byte from the top 8. For "TQ==", bits = 19<<6 | 16 =
    // 0x4D0 and bits>>4 = 0x4D.
    if (count == 2) bytes.push_back(static_cast<uint8_t>(bits >> 4));
    // Three leftover digits (18 bits) give two bytes from the top 16.
    if (count == 3) {
        bytes.push_back(static_cast<uint8_t>(bits >> 10));
        bytes.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return bytes;
}

// ---- Framing --------------------------------------------------------------------------------

void DapFrames::feed(const char* data, size_t size) {
    // Bytes still owed to a skipped oversized body are dropped first, and only the rest is
    // buffered. With skip_ at 10, feeding 25 bytes drops 10 and keeps 15.
    std::string_view bytes(data, size);
    const size_t dropped = std::min(skip_, bytes.size());
    skip_ -= dropped;
    bytes.remove_prefix(dropped);
    buffer_.append(bytes);
}

// Returns 1 with `body` set when a whole message is buffered, and 0 when more input is needed.
// Returns -1 with `problem` set after discarding data; calling again continues with whatever
// remains.
int DapFrames::next(std::string& body, std::string& problem) {
    // While a skipped body is still arriving, the buffer cannot start a new message.
    if (skip_ > 0) return 0;
    size_t end = buffer_.find("\r\n\r\n");
    size_t gap = 4;
    // The header ends at a blank line, and a bare "\n\n" is accepted too. Whichever comes first
    // wins, and `gap` records the separator's length. Because npos is the largest size_t, a
    // missing separator never wins the comparison.
    if (const size_t bare = buffer_.find("\n\n"); bare < end) {
        end = bare;
        gap = 2;
    }
    if (end == std::string::npos) {
        // With no header end yet, up to 64 KB is kept waiting. Past that, the buffer is cleared,
        // so input without a separator cannot keep growing it.
        if (buffer_.size() <= 64 * 1024) return 0;
        buffer_.clear();
        problem = "a header of more than 64 KB was skipped";
        return -1;
    }
    const std::string header = buffer_.substr(0, end);
    const std::string key = "Content-Length:";
    long long length = -1;
    size_t at = 0;
    // Reads every header line, including the last, which has no newline. The loop ends when `at`
    // reaches size + 1. A trailing '\r' is removed. Only lines beginning exactly "Content-Length:"
    // count, and a later one overrides an earlier one. -1 means none was found, and -2 means the
    // value had a bad number or trailing text.
    while (at <= header.size()) {
        size_t line_end = header.find('\n', at);
        if (line_end == std::string::npos) line_end = header.size();
        std::string line = header.substr(at, line_end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) {
            std::string digits = line.substr(key.size());
            digits.erase(0, digits.find_first_not_of(' '));
            const auto [stop, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), length);
            if (error != std::errc() || stop != digits.data() + digits.size()) length = -2;
        }
        at = line_end + 1;
    }
    if (length < 0) {
        // Only the header and its separator are dropped. What follows is parsed as the next
        // message.
        buffer_.erase(0, end + gap);
        problem = length == -1 ? "a message without a Content-Length header was skipped"
                               : "a bad Content-Length header was skipped";
        return -1;
    }
    const auto size = static_cast<unsigned long long>(length);
    // Bodies over largest_message are never buffered. The header and any body bytes already here
    // are erased, and skip_ holds what feed must still drop. A 20,000,000-byte body with 1,000
    // bytes present leaves skip_ at 19,999,000.
    if (size > largest_message) {
        buffer_.erase(0, end + gap);
        const size_t here = static_cast<size_t>(std::min<unsigned long long>(size, buffer_.size()));
        buffer_.erase(0, here);
        skip_ = static_cast<size_t>(size - here);
        problem = "a message larger than 16 MB was skipped";
        return -1;
    }
    // Waits until the header, separator and whole body are present. The separator was found inside
    // the buffer, so buffer_.size() - end - gap cannot wrap.
    if (buffer_.size() - end - gap < size) return 0;
    body = buffer_.substr(end + gap, static_cast<size_t>(size));
    // Only this message's bytes are erased, so the start of the next message stays for the next
    // call.
    buffer_.erase(0, end + gap + static_cast<size_t>(size));
    return 1;
}

// ---- The session ----------------------------------------------------------------------------

enum mark_kind { source_mark, function_mark, instruction_mark, data_mark };

// One client-requested breakpoint as the session keeps it: what it resolved to, whether it
// verified, and the reply sent. apply_marks and apply_watches rebuild the core's lists from these,
// and run_frame finds the mark that stopped the run through owner_tag.
struct DapSession::Mark {
    // One of the mark_kind values. Each set request replaces only the marks of its own kind.
    int kind = source_mark;
    std::string file;  // source marks: the file as the client named it
    // Taken from next_mark_id_, so ids are never reused within a session. It is sent to the client
    // and stored as owner_tag in the core's entries.
    int id = 0;
    // For source, function and instruction marks: the address, condition and hit count to install.
    Breakpoint breakpoint;
    std::vector<Watchpoint> watches;  // data marks: one, or a read and a write one
    // Only verified marks reach the core's lists. Unverified ones are kept so their replies and
    // ids stand.
    bool verified = false;
    json reply;  // the Breakpoint object answered
};

// Every outgoing JSON text goes through send_ with context_. defaults_ supplies launch arguments
// the client leaves out.
DapSession::DapSession(send_fn send, void* context, common_options defaults)
    : send_(send), context_(context), defaults_(std::move(defaults)) {}

DapSession::~DapSession() {
    // Adapter-owned breakpoints and watchpoints are removed, and call-stack tracking is restored,
    // before the controller is destroyed.
    release_core();
    controller_.reset();
}

void DapSession::take_core() {
    // Repeat calls do nothing until release_core. The session remembers whether call-stack
    // tracking was on and turns it on, because stack_trace reads call_stack.
    if (core_taken_) return;
    core_taken_ = true;
    tracking_was_on_ = call_stack_tracking();
    if (!tracking_was_on_) set_call_stack_tracking(true);
    breakpoints_changed();
}

void DapSession::release_core() {
    if (!core_taken_) return;
    core_taken_ = false;
    // Only entries the adapter owns are removed; entries of other owners stay.
    const auto ours = [](const auto& entry) { return entry.owner == EntryOwner::adapter; };
    std::erase_if(breakpoints, ours);
    breakpoints_changed();
    // last_watch_stop holds an index into watchpoints, so it is cleared before an adapter entry it
    // points at is erased. After the erase, that index would name another entry or none.
    if (last_watch_stop && last_watch_stop->index < watchpoints.size() &&
        ours(watchpoints[last_watch_stop->index]))
        last_watch_stop.reset();
    std::erase_if(watchpoints, ours);
    watchpoints_changed();
    cancel_step();
    // Tracking is switched off only if it was off before take_core turned it on.
    if (!tracking_was_on_) set_call_stack_tracking(false);
}

void DapSession::event(const std::string& name, json body) {
    // Events and responses share the seq_ counter. error_handler_t::replace substitutes invalid
    // UTF-8 instead of throwing, so odd machine output cannot stop a message.
    send_(json{{"seq", seq_++}, {"type", "event"}, {"event", name}, {"body", std::move(body)}}.dump(
              -1, ' ', false, json::error_handler_t::replace),
          context_);
}

void DapSession::respond(const json& request, bool success, json body, const std::string& message) {
    // request_seq and command echo the request, falling back to 0 and "" when they are missing.
    json reply = {{"seq", seq_++},
                  {"type", "response"},
                  {"request_seq", request.value("seq", json(0))},
                  {"success", success},
                  {"command", request.value("command", json(""))}};
    // "body" is sent only when non-null and "message" only when non-empty, so plain replies carry
    // neither.
    if (!body.is_null()) reply["body"] = std::move(body);
    if (!message.empty()) reply["message"] = message;
    send_(reply.dump(-1, ' ', false, json::error_handler_t::replace), context_);
}

// Forwards the controller's new debug text as stdout output. It sends nothing without a controller
// or new text.
void DapSession::send_output() {
    if (!controller_) return;
    const std::string text = controller_->take_new_debug_text();
    if (!text.empty()) event("output", {{"category", "stdout"}, {"output", text}});
}

void DapSession::stopped(const std::string& reason, json extra) {
    // running_ is cleared so run_frame stops running. Pending output is sent before the stopped
    // event, so it arrives first.
    running_ = false;
    send_output();
    json body = {{"reason", reason}, {"threadId", thread_id}, {"allThreadsStopped", true}};
    // Keys in `extra`, such as hitBreakpointIds or description, are added and override any of the
    // same name.
    body.update(extra);
    event("stopped", std::move(body));
}

void DapSession::handle_body(std::string_view body) {
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    // Non-objects are reported as stderr output and not answered, because there is no request to
    // answer.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        event("output", {{"category", "stderr"},
                         {"output", "kelvo: a message that is not a JSON object was ignored\n"}});
        return;
    }
    handle(message);
}

json DapSession::request_body(const json& request) {
    // Missing "arguments" counts as an empty object. A non-object raises control_error, which
    // handle answers as a failed response.
    if (!request.contains("arguments")) return json::object();
    const json& arguments = request["arguments"];
    if (!arguments.is_object()) throw control_error{"\"arguments\" must be an object"};
    return arguments;
}

json DapSession::source_of(const std::string& file) const {
    // client_paths_ maps a final path component to the path the client last gave for it in
    // setBreakpoints. Records are reported under that path when it is known, otherwise by name
    // only.
    const auto known = client_paths_.find(base_name(file));
    if (known != client_paths_.end()) return {{"name", base_name(file)}, {"path", known->second}};
    return {{"name", base_name(file)}};
}

// The reference is parsed through the symbol table, so it may name a symbol. The optional offset
// is limited to ±0xFFFF. The sum is cut to 16 bits and wraps, so 0xFFF0 with offset 0x20 gives
// 0x0010.
uint16_t DapSession::memory_reference(const json& arguments) const {
    const std::string text = string_field(arguments, "memoryReference");
    const auto address = parse_address(text, controller_->symbols(), 10);
    if (!address) throw control_error{"unknown memory reference '" + text + "'"};
    const int64_t offset = number_field(arguments, "offset", -0xFFFF, 0xFFFF, 0);
    return static_cast<uint16_t>(*address + offset);
}

void DapSession::launch(const json& request) {
    // Every argument is checked before anything is torn down, so a bad "timing" leaves the session
    // as it was.
    const json arguments = request_body(request);
    firmware_options firmware{string_field(arguments, "mainRom", defaults_.main_rom),
                              string_field(arguments, "diskRom", defaults_.disk_rom)};
    json load = {{"cmd", "load"}};
    const std::string program = string_field(arguments, "program", defaults_.cartridge);
    if (!program.empty()) load["rom"] = program;
    const std::string disk = string_field(arguments, "disk", defaults_.disk);
    if (!disk.empty()) load["disk"] = disk;
    // "mapper" and "symbols" are passed unchanged to the controller's load command.
    if (arguments.contains("mapper")) load["mapper"] = arguments["mapper"];
    if (arguments.contains("symbols")) load["symbols"] = arguments["symbols"];
    // configurationDone reads this to choose between stopping with reason "entry" and running.
    stop_on_entry_ = bool_field(arguments, "stopOnEntry", false);
    std::optional<Timing> timing;
    if (arguments.contains("timing")) {
        const std::string name = string_field(arguments, "timing");
        timing = timing_from_name(name);
        if (!timing) throw control_error{"\"timing\": spec, ntsc or pal, not '" + name + "'"};
    }

    if (attach_host_) throw control_error{"this window runs its machine already: attach to it"};
    // From here on the old controller is gone. If boot fails, controller_ stays empty and later
    // requests get "launch first".
    controller_.reset();
    screen_ = std::make_unique<HeadlessHost>(32);
    const firmware_result booted =
        boot_machine({.firmware = firmware, .host = screen_.get(), .depth = 32, .timing = timing});
    if (!booted.ok) throw control_error{booted.error};
    host_ = std::make_unique<HeadlessControlHost>(*screen_);
    run_host_ = host_.get();
    controller_ = std::make_unique<Controller>(*host_);
    take_core();
    // `load` holds only "cmd" when nothing was given, so size > 1 means a ROM, disk, mapper or
    // symbols is to be loaded. A failed load raises after the machine and controller already
    // exist.
    if (load.size() > 1) {
        const json loaded = controller_->answer(load);
        if (!loaded["ok"].get<bool>()) throw control_error{loaded["error"].get<std::string>()};
        if (loaded.contains("warnings"))
            for (const json& w : loaded["warnings"])
                event("output", {{"category", "console"}, {"output", w.get<std::string>() + "\n"}});
    }
    // The boot warning is reported last, after any load warnings.
    if (!booted.warning.empty())
        event("output", {{"category", "console"}, {"output", booted.warning + "\n"}});
}

void DapSession::set_marks(const json& request, int kind) {
    // Replaces one kind of marks as the DAP set requests require: source breakpoints per file, and
    // function and instruction breakpoints all at once. Entries that do not resolve are answered
    // unverified with a message, while the request itself still succeeds.
    if (!controller_) throw control_error{"launch first"};
    const json arguments = request_body(request);
    const SymbolTable& symbols = controller_->symbols();
    std::string file;
    json list;
    if (kind == source_mark) {
        if (!arguments.contains("source") || !arguments["source"].is_object())
            throw control_error{"missing \"source\""};
        const json& source = arguments["source"];
        file = string_field(source, "path", string_field(source, "name", ""));
        if (file.empty()) throw control_error{"the source has neither path nor name"};
        // The client's own path is remembered, so replies, stack frames and disassembly name that
        // same path later.
        client_paths_[base_name(file)] = file;
        list = arguments.value("breakpoints", json::array());
    } else {
        list = arguments.value("breakpoints", json::array());
    }
    if (!list.is_array()) throw control_error{"\"breakpoints\" must be a list"};
    // Old marks of this kind, and for source marks of this file only, are dropped before the new
    // ones are built.
    std::erase_if(marks_, [&](const Mark& m) {
        return m.kind == kind && (kind != source_mark || m.file == file);
    });
    json answers = json::array();
    for (const json& wanted : list) {
        if (!wanted.is_object()) throw control_error{"a breakpoint must be an object"};
        Mark mark;
        mark.kind = kind;
        mark.file = file;
        // Every requested entry gets a fresh id, even one that repeats an old breakpoint.
        mark.id = next_mark_id_++;
        json& reply = mark.reply;
        reply = {{"id", mark.id}, {"verified", false}};
        std::string problem;
        if (kind == source_mark) {
            const int line = static_cast<int>(number_field(wanted, "line", 1, 1000000));
            reply["line"] = line;
            reply["source"] = source_of(file);
            if (const auto found = line_with_code(symbols, file, line)) {
                mark.breakpoint.address = found->address;
                reply["line"] = found->line;
                reply["instructionReference"] = hex(found->address, 4);
                if (found->line != line)
                    reply["message"] = "line " + std::to_string(line) +
                                       " made no code; the breakpoint is on line " +
                                       std::to_string(found->line);
            } else {
                // The message separates having no line records at all from having none at or after
                // this line.
                problem = symbols.c_lines().empty() && symbols.assembly_lines().empty()
                              ? "no line records are loaded (give the .cdb in \"symbols\")"
                              : "no code at or after this line of " + base_name(file);
            }
        } else if (kind == function_mark) {
            const std::string name = string_field(wanted, "name");
            // The function name is resolved through parse_address against the loaded symbols.
            const auto address = parse_address(name, symbols, 10);
            if (address) mark.breakpoint.address = *address;
            else problem = "unknown function '" + name + "'";
        } else {
            const std::string reference = string_field(wanted, "instructionReference");
            const auto address = parse_address(reference, symbols, 10);
            // The reference plus the optional offset is cut to 16 bits, so it wraps like
            // memory_reference.
            if (address)
                mark.breakpoint.address = static_cast<uint16_t>(
                    *address + number_field(wanted, "offset", -0xFFFF, 0xFFFF, 0));
            else problem = "unknown address '" + reference + "'";
            reply["instructionReference"] = reference;
        }
        const std::string condition = string_field(wanted, "condition", "");
        // The first problem wins: the condition is parsed only when the location resolved, and the
        // hit count only when the condition parsed.
        if (problem.empty() && !condition.empty()) {
            ExpressionParse parsed = parse_expression(condition, symbols);
            if (parsed.expression) {
                mark.breakpoint.condition_text = condition;
                mark.breakpoint.condition = std::move(parsed.expression);
            } else {
                problem = parsed.error;
            }
        }
        std::string hits = string_field(wanted, "hitCondition", "");
        if (problem.empty() && !hits.empty() && !parse_hit_count(hits, mark.breakpoint.hit_count))
            problem = "a hit count is N or >= N, got '" + hits + "'";
        mark.verified = problem.empty();
        reply["verified"] = mark.verified;
        if (!problem.empty()) reply["message"] = problem;
        answers.push_back(reply);
        marks_.push_back(std::move(mark));
    }
    // The core's list is rebuilt from all marks, not only this kind, then the reply lists one
    // answer per requested entry, in request order.
    apply_marks();
    respond(request, true, {{"breakpoints", answers}});
}

void DapSession::apply_marks() {
    // Rebuilds rather than patches: every adapter breakpoint goes, then one is added per verified
    // mark that is not a data mark, tagged with the mark's id. Other owners' entries are
    // untouched.
    std::erase_if(breakpoints, [](const Breakpoint& b) { return b.owner == EntryOwner::adapter; });
    for (const Mark& m : marks_) {
        if (m.kind == data_mark || !m.verified) continue;
        Breakpoint b = m.breakpoint;
        b.owner = EntryOwner::adapter;
        b.owner_tag = m.id;
        breakpoints.push_back(std::move(b));
    }
    breakpoints_changed();
}

void DapSession::apply_watches() {
    // last_watch_stop is cleared before the erase, for the same reason as in release_core.
    if (last_watch_stop && last_watch_stop->index < watchpoints.size() &&
        watchpoints[last_watch_stop->index].owner == EntryOwner::adapter)
        last_watch_stop.reset();
    std::erase_if(watchpoints, [](const Watchpoint& w) { return w.owner == EntryOwner::adapter; });
    for (const Mark& m : marks_) {
        if (m.kind != data_mark || !m.verified) continue;
        // A readWrite data mark adds two watchpoints, and both carry the mark's id as owner_tag.
        for (Watchpoint w : m.watches) {
            w.owner = EntryOwner::adapter;
            w.owner_tag = m.id;
            watchpoints.push_back(std::move(w));
        }
    }
    watchpoints_changed();
}

// Answers dataId null with a description whenever nothing can be watched, so the client shows the
// reason.
json DapSession::data_breakpoint_info(const json& request) {
    const json arguments = request_body(request);
    const std::string name = string_field(arguments, "name");
    const SymbolTable& symbols = controller_->symbols();
    const int64_t reference = number_field(arguments, "variablesReference", 0, 1000, 0);
    json body = {{"dataId", nullptr}, {"accessTypes", {"read", "write", "readWrite"}}};
    if (reference == registers_reference) {
        body["description"] = "a register cannot be watched, only memory";
        return body;
    }
    // A C variable is watched across all of its bytes. Functions and zero-sized types fall through
    // to being read as an address.
    if (const CSymbol* symbol = symbols.c_symbol(name);
        symbol && symbol->type.kind != CType::Kind::function && symbol->type.size > 0) {
        body["dataId"] = data_id(symbol->address, symbol->type.size);
        body["description"] = symbol->type.size == 1
                                  ? name + " (" + hex(symbol->address, 4) + ")"
                                  : name + " (" + std::to_string(symbol->type.size) + " bytes at " +
                                        hex(symbol->address, 4) + ")";
        return body;
    }
    const auto address = parse_address(name, symbols, 10);
    if (!address) {
        body["description"] = "'" + name + "' is neither a C variable nor an address";
        return body;
    }
    // The byte count is capped so the range ends at 0xFFFF at most; at 0xFFFE, 2 is the most
    // allowed. With name "0xC000" and bytes 2, dataId is "0xC000:2" and the description is
    // "0xC000-0xC001".
    const int64_t bytes = number_field(arguments, "bytes", 1, 0x10000 - *address, 1);
    body["dataId"] = data_id(*address, static_cast<unsigned>(bytes));
    body["description"] =
        bytes == 1 ? hex(*address, 4) : hex(*address, 4) + "-" + hex(*address + bytes - 1, 4);
    return body;
}

void DapSession::set_data_marks(const json& request) {
    const json arguments = request_body(request);
    const SymbolTable& symbols = controller_->symbols();
    const json list = arguments.value("breakpoints", json::array());
    if (!list.is_array()) throw control_error{"\"breakpoints\" must be a list"};
    // Every data mark is replaced on each request, because the request carries the whole list.
    std::erase_if(marks_, [](const Mark& m) { return m.kind == data_mark; });
    json answers = json::array();
    for (const json& wanted : list) {
        if (!wanted.is_object()) throw control_error{"a data breakpoint must be an object"};
        Mark mark;
        mark.kind = data_mark;
        mark.id = next_mark_id_++;
        std::string problem;
        // "ADDRESS:BYTES" as dataBreakpointInfo gives it; a bare address or symbol is one byte.
        const std::string id = string_field(wanted, "dataId");
        // With no colon, substr(0, npos) takes the whole id and bytes stays 1.
        const size_t colon = id.rfind(':');
        const auto address = parse_address(id.substr(0, colon), symbols, 10);
        unsigned bytes = 1;
        if (colon != std::string::npos) {
            const std::string count = id.substr(colon + 1);
            const auto [stop, error] =
                std::from_chars(count.data(), count.data() + count.size(), bytes);
            if (error != std::errc() || stop != count.data() + count.size() || bytes == 0)
                problem = "a bad data breakpoint id '" + id + "'";
        }
        // An address-less id overrides any count problem. Otherwise the range may not pass 0xFFFF:
        // "0xFFFF:2" gives 0x10001, which fails.
        if (!address) problem = "a bad data breakpoint id '" + id + "'";
        else if (problem.empty() && *address + bytes > 0x10000)
            problem = "the bytes of '" + id + "' pass the end of memory";
        // An omitted access type watches writes.
        const std::string access = string_field(wanted, "accessType", "write");
        Watchpoint watch;
        if (problem.empty()) {
            watch.first = *address;
            watch.last = static_cast<uint16_t>(*address + bytes - 1);
        }
        const std::string condition = string_field(wanted, "condition", "");
        if (problem.empty() && !condition.empty()) {
            ExpressionParse parsed = parse_expression(condition, symbols);
            if (parsed.expression) {
                watch.condition_text = condition;
                watch.condition = std::move(parsed.expression);
            } else {
                problem = parsed.error;
            }
        }
        const std::string hits = string_field(wanted, "hitCondition", "");
        if (problem.empty() && !hits.empty() && !parse_hit_count(hits, watch.hit_count))
            problem = "a hit count is N or >= N, got '" + hits + "'";
        // readWrite yields two watchpoints, read then write. Both are copies of one Watchpoint, so
        // they share range, condition and hit count. An unknown type adds none and fails.
        if (problem.empty()) {
            if (access == "read" || access == "readWrite") {
                watch.kind = WatchKind::read;
                mark.watches.push_back(watch);
            }
            if (access == "write" || access == "readWrite") {
                watch.kind = WatchKind::write;
                mark.watches.push_back(watch);
            }
            if (mark.watches.empty())
                problem = "an access type is read, write or readWrite, got '" + access + "'";
        }
        mark.verified = problem.empty();
        json reply = {{"id", mark.id}, {"verified", mark.verified}};
        if (!problem.empty()) reply["message"] = problem;
        answers.push_back(reply);
        marks_.push_back(std::move(mark));
    }
    apply_watches();
    respond(request, true, {{"breakpoints", answers}});
}

json DapSession::stack_trace() {
    const SymbolTable& symbols = controller_->symbols();
    // The top frame where the processor is; each caller at its CALL (RST, or the instruction an
    // interrupt came before), innermost first.
    std::vector<uint16_t> places = {cpu_state.pc};
    // call_stack is read from its back, so the innermost caller follows the top frame.
    for (auto frame = call_stack.rbegin(); frame != call_stack.rend(); ++frame)
        places.push_back(frame->call_site);
    json frames = json::array();
    for (size_t k = 0; k < places.size(); ++k) {
        const uint16_t at = places[k];
        // A frame's id is its position in this reply, so frames are renumbered on every request.
        json frame = {{"id", k},
                      {"name", frame_name(symbols, at)},
                      {"line", 0},
                      {"column", 0},
                      {"instructionPointerReference", hex(at, 4)}};
        if (const SourceLine* line = symbols.c_line_at(at)) {
            frame["source"] = source_of(line->file);
            frame["line"] = line->line;
            frame["column"] = 1;
        }
        frames.push_back(std::move(frame));
    }
    const size_t total = frames.size();
    return {{"stackFrames", std::move(frames)}, {"totalFrames", total}};
}

json DapSession::variables(int64_t reference) {
    json list = json::array();
    if (reference == registers_reference) {
        for (const char* name :
             {"AF", "BC", "DE", "HL", "IX", "IY", "PC", "SP", "AF'", "BC'", "DE'", "HL'", "I"}) {
            const auto ref = find_register(name, cpu_state);
            // 8-bit registers (ref->byte) are shown with two hex digits, and the others with four.
            list.push_back({{"name", name},
                            {"value", hex(register_value(*ref), ref->byte ? 2 : 4)},
                            {"variablesReference", 0}});
        }
    } else if (reference == globals_reference) {
        // Every non-function C symbol is listed with its value. memoryReference lets the client
        // open it in a memory view.
        for (const auto& [name, symbol] : controller_->symbols().c_symbols()) {
            if (symbol.type.kind == CType::Kind::function) continue;
            list.push_back({{"name", name},
                            {"value", c_value(symbol)},
                            {"variablesReference", 0},
                            {"memoryReference", hex(symbol.address, 4)}});
        }
    } else {
        // Any reference besides the two scopes makes the request fail.
        throw control_error{"no such variables reference"};
    }
    return {{"variables", list}};
}

void DapSession::set_variable(const json& request) {
    const json arguments = request_body(request);
    const int64_t reference = number_field(arguments, "variablesReference", 0, 1000);
    const std::string name = string_field(arguments, "name");
    const std::string text = string_field(arguments, "value");
    // The new value is any text parse_expression accepts, evaluated against the current CPU state.
    const ExpressionParse parsed = parse_expression(text, controller_->symbols());
    if (!parsed.expression) throw control_error{parsed.error};
    const int64_t value = parsed.expression->evaluate(cpu_state);
    if (reference == registers_reference) {
        const auto ref = find_register(name, cpu_state);
        if (!ref) throw control_error{"unknown register '" + name + "'"};
        // Cut to 16 bits, and the reply reads the register back, so it shows what was stored.
        set_register_value(*ref, static_cast<uint16_t>(value));
        note_off_frame_run("a register set by the debug adapter", false);
        respond(request, true, {{"value", hex(register_value(*ref), ref->byte ? 2 : 4)}});
        return;
    }
    if (reference != globals_reference) throw control_error{"no such variables reference"};
    const CSymbol* symbol = controller_->symbols().c_symbol(name);
    if (!symbol || symbol->type.size == 0 || symbol->type.size > 4 ||
        symbol->type.kind == CType::Kind::function)
        throw control_error{"'" + name + "' is not a C variable that takes a number"};
    std::vector<uint8_t> bytes;
    // The value is written little-endian in the variable's 1 to 4 bytes. For example, -2 in a
    // 2-byte variable gives 0xFE then 0xFF. c_value then reads memory back for the reply.
    for (int i = 0; i < symbol->type.size; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    make_machine_edit({machine_edit_kind::ram, symbol->address, bytes});
    respond(request, true, {{"value", c_value(*symbol)}});
}

void DapSession::step(const std::string& command, bool by_instruction) {
    note_off_frame_run("a debugger step", false);
    const SymbolTable& symbols = controller_->symbols();
    // By C line where the processor is in one, else by instruction; the core stops the run.
    const bool by_line = !by_instruction && symbols.c_line_at(cpu_state.pc);
    if (command == "stepOut") {
        start_step_out();
    } else if (command == "next") {
        // "next" falls back to an instruction step-over when no line step could be started.
        if (!by_line || !start_line_step_over(symbols)) start_step_over();
    } else if (!by_line || !start_line_step_into(symbols)) {
        // The stepIn fallback runs one instruction at once and reports the stop directly. The
        // other cases set running_, so run_frame runs until the core stops with last_stop set to
        // step.
        step_instruction();
        stopped("step");
        return;
    }
    running_ = true;
}

void DapSession::end(bool by_client) {
    // terminated_ makes repeat calls do nothing, so exited and terminated are sent once.
    if (terminated_) return;
    terminated_ = true;
    running_ = false;
    // The core is released and pending output sent before the closing events. The exit code sent
    // is 0.
    release_core();
    send_output();
    event("exited", {{"exitCode", 0}});
    event("terminated");
    // finished_ is set here only when the client asked to end; end_of_input sets it itself.
    if (by_client) finished_ = true;
}

void DapSession::note(const std::string& text) {
    // Adapter messages go to the client as stderr output with a "kelvo: " prefix.
    event("output", {{"category", "stderr"}, {"output", "kelvo: " + text + "\n"}});
}

void DapSession::end_of_input() {
    end(false);
    finished_ = true;
}

void DapSession::run_frame() {
    // Runs one frame only while running_ and a controller exists. A frame that ran whole needs no
    // event.
    if (!running_ || !controller_) return;
    const bool whole = run_host_->run_frame();
    send_output();
    if (whole) return;
    json extra = json::object();
    std::string reason = "breakpoint";
    // Finds the mark behind a core entry by owner_tag. It gives null for entries of other owners
    // or whose mark has since been replaced.
    const auto mark_of = [&](EntryOwner owner, int tag) -> const Mark* {
        if (owner != EntryOwner::adapter) return nullptr;
        for (const Mark& m : marks_)
            if (m.id == tag) return &m;
        return nullptr;
    };
    if (last_stop == StopKind::step) {
        reason = "step";
    } else if (last_stop == StopKind::watchpoint && last_watch_stop) {
        reason = "data breakpoint";
        const std::string text = describe_watch_hit(*last_watch_stop, controller_->symbols());
        extra["description"] = "Data breakpoint: " + text;
        extra["text"] = text;
        // The index is bounds-checked because it belongs to the core's list and may no longer fit
        // it.
        if (last_watch_stop->index < watchpoints.size()) {
            const Watchpoint& w = watchpoints[last_watch_stop->index];
            if (const Mark* m = mark_of(w.owner, w.owner_tag))
                extra["hitBreakpointIds"] = json::array({m->id});
        }
    } else if (last_breakpoint_stop && *last_breakpoint_stop < breakpoints.size()) {
        const Breakpoint& b = breakpoints[*last_breakpoint_stop];
        if (const Mark* m = mark_of(b.owner, b.owner_tag)) {
            extra["hitBreakpointIds"] = json::array({m->id});
            if (m->kind == function_mark) reason = "function breakpoint";
            if (m->kind == instruction_mark) reason = "instruction breakpoint";
        }
    }
    stopped(reason, extra);
}

// Dispatches on the command. Any control_error or json::exception thrown by a branch becomes a
// failed response carrying the error text.
void DapSession::handle(const json& message) {
    // Only requests are answered; a client's events and responses need nothing.
    if (!message.contains("type") || message["type"] != "request") return;
    // A missing or non-string command becomes "" and, once a machine exists, is answered as
    // unknown.
    const std::string command = message.contains("command") && message["command"].is_string()
                                    ? message["command"].get<std::string>()
                                    : "";
    try {
        // The capability list is answered before any machine exists.
        if (command == "initialize") {
            respond(message, true,
                    {{"supportsConfigurationDoneRequest", true},
                     {"supportsFunctionBreakpoints", true},
                     {"supportsConditionalBreakpoints", true},
                     {"supportsHitConditionalBreakpoints", true},
                     {"supportsInstructionBreakpoints", true},
                     {"supportsDataBreakpoints", true},
                     {"supportsSetVariable", true},
                     {"supportsEvaluateForHovers", true},
                     {"supportsReadMemoryRequest", true},
                     {"supportsWriteMemoryRequest", true},
                     {"supportsDisassembleRequest", true},
                     {"supportsSteppingGranularity", true},
                     {"supportsTerminateRequest", true},
                     {"supportsSingleThreadExecutionRequests", false}});
            return;
        }
        // The success reply is followed by "initialized", and the client then sends its
        // breakpoints and configurationDone.
        if (command == "launch") {
            launch(message);
            respond(message, true);
            event("initialized");
            return;
        }
        if (command == "attach") {
            // The new controller is built and its symbols loaded before it replaces controller_,
            // so a failed load keeps the previous one.
            if (!attach_host_)
                throw control_error{"attach is for the desktop window (kelvo --dap-port PORT)"};
            const json arguments = request_body(message);
            auto controller = std::make_unique<Controller>(*attach_host_, false);
            if (arguments.contains("symbols")) {
                const json loaded =
                    controller->answer({{"cmd", "load"}, {"symbols", arguments["symbols"]}});
                if (!loaded["ok"].get<bool>())
                    throw control_error{loaded["error"].get<std::string>()};
            }
            stop_on_entry_ = bool_field(arguments, "stopOnEntry", false);
            controller_ = std::move(controller);
            run_host_ = attach_host_;
            take_core();
            respond(message, true);
            event("initialized");
            return;
        }
        if (command == "disconnect" || command == "terminate") {
            // The reply is sent before end(), so it comes ahead of the exited and terminated
            // events.
            respond(message, true);
            end(true);
            return;
        }
        // Every request below this needs a machine.
        if (!controller_) throw control_error{"launch first"};
        if (command == "setBreakpoints") return set_marks(message, source_mark);
        if (command == "setFunctionBreakpoints") return set_marks(message, function_mark);
        if (command == "setInstructionBreakpoints") return set_marks(message, instruction_mark);
        if (command == "setExceptionBreakpoints") {
            // No exception filters exist, so the request is accepted with an empty list.
            respond(message, true, {{"breakpoints", json::array()}});
            return;
        }
        if (command == "dataBreakpointInfo") {
            respond(message, true, data_breakpoint_info(message));
            return;
        }
        if (command == "setDataBreakpoints") return set_data_marks(message);
        // After configurationDone, either a stop with reason "entry" is sent or running_ is set
        // and run_frame drives the machine.
        if (command == "configurationDone") {
            respond(message, true);
            if (stop_on_entry_) stopped("entry");
            else running_ = true;
            return;
        }
        if (command == "threads") {
            respond(message, true,
                    {{"threads", json::array({{{"id", thread_id}, {"name", "Z80"}}})}});
            return;
        }
        if (command == "stackTrace") {
            respond(message, true, stack_trace());
            return;
        }
        if (command == "scopes") {
            json scopes = json::array({{{"name", "Registers"},
                                        {"variablesReference", registers_reference},
                                        {"expensive", false}}});
            // The C globals scope is offered only when C symbols are loaded.
            if (!controller_->symbols().c_symbols().empty())
                scopes.push_back({{"name", "C globals"},
                                  {"variablesReference", globals_reference},
                                  {"expensive", false}});
            respond(message, true, {{"scopes", scopes}});
            return;
        }
        if (command == "variables") {
            const json arguments = request_body(message);
            respond(message, true,
                    variables(number_field(arguments, "variablesReference", 0, 1000)));
            return;
        }
        if (command == "setVariable") return set_variable(message);
        if (command == "evaluate") {
            const json arguments = request_body(message);
            const std::string text = string_field(arguments, "expression");
            const SymbolTable& symbols = controller_->symbols();
            const ExpressionParse parsed = parse_expression(text, symbols);
            if (!parsed.expression) throw control_error{parsed.error};
            const int64_t value = parsed.expression->evaluate(cpu_state);
            // The value is shown in decimal with its low 16 bits in hex, so -1 gives "-1
            // (0xFFFF)".
            json body = {{"result", std::to_string(value) + " (" +
                                        hex(static_cast<uint32_t>(value) & 0xFFFF, 4) + ")"},
                         {"variablesReference", 0}};
            // When the text is exactly a C variable's name, the typed value from c_value replaces
            // the number.
            if (const CSymbol* symbol = symbols.c_symbol(text)) {
                body["result"] = c_value(*symbol);
                body["memoryReference"] = hex(symbol->address, 4);
            }
            respond(message, true, body);
            return;
        }
        if (command == "readMemory") {
            const json arguments = request_body(message);
            const uint16_t address = memory_reference(arguments);
            const int64_t count = number_field(arguments, "count", 0, 0x10000);
            // Reads stop at the end of the address space, and the rest is reported as unreadable.
            // Address 0xFFF0 with count 32 reads 16 bytes and reports 16 unreadable.
            const int64_t readable = std::min<int64_t>(count, 0x10000 - address);
            std::vector<uint8_t> bytes;
            for (int64_t i = 0; i < readable; ++i)
                bytes.push_back(peek_byte(address + static_cast<uint32_t>(i)));
            json body = {{"address", hex(address, 4)}, {"data", base64_encode(bytes)}};
            if (readable < count) body["unreadableBytes"] = count - readable;
            respond(message, true, body);
            return;
        }
        if (command == "writeMemory") {
            const json arguments = request_body(message);
            const uint16_t address = memory_reference(arguments);
            const auto bytes = base64_decode(string_field(arguments, "data"));
            if (!bytes) throw control_error{"\"data\" is not base64"};
            // A write passing 0xFFFF is refused whole, so 2 bytes at 0xFFFF write nothing.
            if (address + bytes->size() > 0x10000)
                throw control_error{"the bytes pass the end of memory"};
            make_machine_edit({machine_edit_kind::ram, address, *bytes});
            respond(message, true, {{"bytesWritten", bytes->size()}});
            return;
        }
        if (command == "disassemble") {
            const json arguments = request_body(message);
            const uint16_t address = memory_reference(arguments);
            const int64_t skip = number_field(arguments, "instructionOffset", -10000, 10000, 0);
            const int64_t count = number_field(arguments, "instructionCount", 0, 10000);
            // Instructions before an address are found by decoding on from well before it.
            std::vector<uint16_t> starts;
            // Z80 instructions are 1 to 4 bytes long, so decoding from 4 bytes per wanted
            // instruction before the address (never below 0) reaches enough earlier starts. With
            // offset -3 at 0x4000, decoding starts at 0x3FF4.
            uint32_t at = skip < 0 ? static_cast<uint32_t>(std::max<int64_t>(0, address + 4 * skip))
                                   : address;
            while (at < address) {
                starts.push_back(static_cast<uint16_t>(at));
                const uint16_t next = disassemble_at(at).next_address;
                // Advancing at least one byte keeps the loop moving even when next_address wraps
                // below `at`.
                at = next > at ? next : at + 1;
            }
            // The last -skip starts before the address are kept, or all of them when fewer were
            // found.
            size_t first = skip < 0 && starts.size() > static_cast<size_t>(-skip)
                               ? starts.size() - static_cast<size_t>(-skip)
                               : 0;
            std::vector<uint16_t> chosen(starts.begin() + static_cast<std::ptrdiff_t>(first),
                                         starts.end());
            at = address;
            // A positive offset decodes that many instructions forward from the address.
            for (int64_t k = 0; k < std::max<int64_t>(skip, 0); ++k) {
                const uint16_t next = disassemble_at(at).next_address;
                at = next > at ? next : at + 1;
            }
            const SymbolTable& symbols = controller_->symbols();
            json list = json::array();
            while (static_cast<int64_t>(list.size()) < count) {
                uint32_t here;
                if (!chosen.empty()) {
                    here = chosen.front();
                    chosen.erase(chosen.begin());
                } else {
                    here = at;
                    const uint16_t next = disassemble_at(at).next_address;
                    at = next > at ? next : at + 1;
                }
                if (here > 0xFFFF) {
                    list.push_back({{"address", hex(here & 0xFFFF, 4)},
                                    {"instruction", "??"},
                                    {"presentationHint", "invalid"}});
                    continue;
                }
                const DisassembledLine line = disassemble_at(here);
                json item = {{"address", hex(here, 4)}, {"instruction", line.text}};
                const std::string name = symbols.describe(static_cast<uint16_t>(here));
                // A symbol is attached only when describe names an exact label, with no "+offset".
                if (!name.empty() && name.find('+') == std::string::npos) item["symbol"] = name;
                if (const SourceLine* source = symbols.c_line_at(static_cast<uint16_t>(here))) {
                    item["location"] = source_of(source->file);
                    item["line"] = source->line;
                }
                list.push_back(item);
            }
            respond(message, true, {{"instructions", list}});
            return;
        }
        if (command == "continue") {
            // The reply is sent first; run_frame does the actual running.
            respond(message, true, {{"allThreadsContinued", true}});
            running_ = true;
            return;
        }
        if (command == "pause") {
            respond(message, true);
            // Any step in progress is cancelled. A machine that is already stopped gets no second
            // stopped event.
            cancel_step();
            if (running_) stopped("pause");
            return;
        }
        if (command == "next" || command == "stepIn" || command == "stepOut") {
            const json arguments = request_body(message);
            // The reply comes first because step may send a stopped event at once for an
            // instruction step. Any granularity other than "instruction" steps by line.
            respond(message, true);
            running_ = false;
            step(command, string_field(arguments, "granularity", "statement") == "instruction");
            return;
        }
        throw control_error{"unknown request '" + command + "'"};
    } catch (const control_error& error) {
        respond(message, false, nullptr, error.message);
    } catch (const json::exception& error) {
        respond(message, false, nullptr, std::string("bad request: ") + error.what());
    }
}

}  // namespace kelvo
