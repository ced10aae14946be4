// The control channel's commands over the machine and the debugger core.
#include "control/control.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "disk/disk.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo {

using nlohmann::json;

namespace {

// The debug ports' text kept for `debug_output`; older text goes first.
constexpr size_t debug_text_limit = 1 << 20;
// Frames a `run` with a stop condition and no count may take: a minute of machine time.
constexpr int64_t default_run_limit = 3600;
// Each typed character is held for 3 frames and released for 3, as kelvo-run's --type does.
constexpr int64_t frames_per_character = 6;

// Every command error goes through here as a control_error, which answer() turns into an {"ok":
// false} reply carrying the message. The throw ends the request, but state changed before it stays
// changed.
[[noreturn]] void fail(std::string message) { throw control_error{std::move(message)}; }

// Casting each byte through unsigned char keeps std::toupper defined for bytes above 127. Register
// and pin names are compared after this, so "hl" and "HL" match.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Names the JSON type in error messages; integers and floating-point numbers both read as "a
// number".
const char* type_name(const json& value) {
    if (value.is_string()) return "a text";
    if (value.is_boolean()) return "true or false";
    if (value.is_number()) return "a number";
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    return "null";
}

// A byte value: a JSON number 0-255.
uint8_t byte_value(const json& value, const char* field) {
    // Only JSON integers pass, so 3.0 is refused even though its value fits; 256 and -1 fail the
    // range test.
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 255)
        fail(std::string("\"") + field + "\" wants numbers from 0 to 255");
    return static_cast<uint8_t>(value.get<int64_t>());
}

// A list of bytes (`data`).
std::vector<uint8_t> byte_list(const json& request, const char* field, size_t limit) {
    if (!request.contains(field)) fail(std::string("missing \"") + field + "\"");
    const json& data = request[field];
    // An empty list is refused as well as a non-list, so a write always carries at least one byte.
    // The count limit is checked before any element is converted.
    if (!data.is_array() || data.empty())
        fail(std::string("\"") + field + "\" wants a list of bytes, got " + type_name(data));
    if (data.size() > limit)
        fail(std::string("\"") + field + "\" holds more than " + std::to_string(limit) + " bytes");
    std::vector<uint8_t> bytes;
    for (const json& b : data) bytes.push_back(byte_value(b, field));
    return bytes;
}

// Names of files: one text or a list of texts.
std::vector<std::string> file_names(const json& value, const char* field) {
    std::vector<std::string> names;
    // A single text becomes a one-name list. An empty array passes and yields no names, which
    // "press" and "joystick" then schedule as holding nothing.
    if (value.is_string()) names.push_back(value.get<std::string>());
    else if (value.is_array())
        for (const json& v : value) {
            if (!v.is_string()) fail(std::string("\"") + field + "\" wants file names");
            names.push_back(v.get<std::string>());
        }
    else fail(std::string("\"") + field + "\" wants a file name or a list of them");
    return names;
}

std::string trim(std::string_view text) {
    // The casts keep std::isspace defined for bytes above 127; whitespace goes from both ends, and
    // an all-space text becomes empty.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// An archive argument ("game.zip" or "game.zip:GAME.ROM"); false for a plain file.
bool archive_argument(const std::string& argument, image_kind kind, archive_image& image) {
    // Only the file part of the split argument decides whether this is an archive. A true result
    // still needs image.ok checked, because a failed read comes back inside image rather than as
    // false.
    const archive_path split = split_archive_path(argument);
    if (!is_archive_name(split.file)) return false;
    image = read_archive_image(split.file, split.member, kind);
    return true;
}

// Maps the joystick names to pin bits; "joystick" looks them up comparing both sides upper-cased.
struct PinName {
    const char* name;
    uint8_t pin;
};
constexpr PinName pin_names[] = {{"up", joy_up},       {"down", joy_down},   {"left", joy_left},
                                 {"right", joy_right}, {"a", joy_trigger_a}, {"b", joy_trigger_b}};

}  // namespace

// ---- Fields ---------------------------------------------------------------------------------

int64_t number_field(const json& request, const char* name, int64_t min, int64_t max,
                     std::optional<int64_t> fallback) {
    // A missing field yields the fallback when one is given, and an error otherwise. A field that
    // is present is never replaced by the fallback, even when it is invalid.
    if (!request.contains(name)) {
        if (fallback) return *fallback;
        fail(std::string("missing \"") + name + "\"");
    }
    const json& value = request[name];
    if (!value.is_number_integer())
        fail(std::string("\"") + name + "\" wants a whole number, got " + type_name(value));
    // An unsigned value above INT64_MAX would wrap negative through get<int64_t>. Clamping keeps
    // the error truthful: 18446744073709551615 becomes 9223372036854775807 and fails as too large.
    const int64_t number = value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX
                               ? INT64_MAX
                               : value.get<int64_t>();
    if (number < min || number > max)
        fail(std::string("\"") + name + "\" wants a number from " + std::to_string(min) + " to " +
             std::to_string(max) + ", got " + std::to_string(number));
    return number;
}

// Follows the same missing-or-fallback rule as number_field. A fallback of "" lets callers treat
// an absent path as empty.
std::string string_field(const json& request, const char* name,
                         std::optional<std::string> fallback) {
    if (!request.contains(name)) {
        if (fallback) return *fallback;
        fail(std::string("missing \"") + name + "\"");
    }
    const json& value = request[name];
    if (!value.is_string())
        fail(std::string("\"") + name + "\" wants a text, got " + type_name(value));
    return value.get<std::string>();
}

// Unlike the other field readers, a missing boolean never fails; only a present non-boolean does.
bool bool_field(const json& request, const char* name, bool fallback) {
    if (!request.contains(name)) return fallback;
    const json& value = request[name];
    if (!value.is_boolean())
        fail(std::string("\"") + name + "\" wants true or false, got " + type_name(value));
    return value.get<bool>();
}

// ---- Registers ------------------------------------------------------------------------------

std::optional<RegisterRef> find_register(std::string_view name, CpuState& cpu) {
    // Names are matched case-insensitively; the alternate pairs keep their apostrophe, as in
    // "HL'".
    const std::string n = upper(name);
    struct Word {
        const char* name;
        uint16_t CpuState::*field;
    };
    static const Word words[] = {
        {"AF", &CpuState::af},      {"BC", &CpuState::bc},      {"DE", &CpuState::de},
        {"HL", &CpuState::hl},      {"IX", &CpuState::ix},      {"IY", &CpuState::iy},
        {"PC", &CpuState::pc},      {"SP", &CpuState::sp},      {"AF'", &CpuState::af_alt},
        {"BC'", &CpuState::bc_alt}, {"DE'", &CpuState::de_alt}, {"HL'", &CpuState::hl_alt}};
    // A pair register gives a ref with no shift and byte false, so reads and writes take all 16
    // bits.
    for (const Word& w : words)
        if (n == w.name) return RegisterRef{&(cpu.*w.field), 0, false, nullptr};
    static const struct {
        const char* name;
        uint16_t CpuState::*field;
        int shift;
    } bytes[] = {{"A", &CpuState::af, 8},   {"F", &CpuState::af, 0},   {"B", &CpuState::bc, 8},
                 {"C", &CpuState::bc, 0},   {"D", &CpuState::de, 8},   {"E", &CpuState::de, 0},
                 {"H", &CpuState::hl, 8},   {"L", &CpuState::hl, 0},   {"IXH", &CpuState::ix, 8},
                 {"IXL", &CpuState::ix, 0}, {"IYH", &CpuState::iy, 8}, {"IYL", &CpuState::iy, 0}};
    // Byte halves point at the containing pair with a shift of 8 for the high half and 0 for the
    // low, so A is bits 8-15 of AF.
    for (const auto& b : bytes)
        if (n == b.name) return RegisterRef{&(cpu.*b.field), b.shift, true, nullptr};
    if (n == "I") return RegisterRef{nullptr, 0, true, &cpu.i_register};
    return std::nullopt;
}

uint16_t register_value(const RegisterRef& ref) {
    if (ref.byte_field) return *ref.byte_field;
    if (ref.byte) return (*ref.word >> ref.shift) & 0xFF;
    return *ref.word;
}

void set_register_value(const RegisterRef& ref, uint16_t value) {
    if (ref.byte_field) {
        *ref.byte_field = static_cast<uint8_t>(value);
    } else if (ref.byte) {
        // For example, setting H to 0xAB with HL at 0x1234 gives mask 0xFF00, keeps 0x0034 and
        // stores 0xAB34. Bits above 0xFF in the value are dropped.
        const uint16_t mask = static_cast<uint16_t>(0xFF << ref.shift);
        *ref.word = static_cast<uint16_t>((*ref.word & ~mask) | ((value & 0xFF) << ref.shift));
    } else {
        *ref.word = value;
    }
}

json registers_json(const CpuState& cpu) {
    // R is assembled from two parts: the low seven bits come from instruction_count and the top
    // bit from r_bit7. A count of 0x185 with r_bit7 at 0x80 gives 0x05 | 0x80 = 0x85.
    return {{"AF", cpu.af},
            {"BC", cpu.bc},
            {"DE", cpu.de},
            {"HL", cpu.hl},
            {"IX", cpu.ix},
            {"IY", cpu.iy},
            {"PC", cpu.pc},
            {"SP", cpu.sp},
            {"AF'", cpu.af_alt},
            {"BC'", cpu.bc_alt},
            {"DE'", cpu.de_alt},
            {"HL'", cpu.hl_alt},
            {"I", cpu.i_register},
            {"R", (cpu.instruction_count & 0x7F) | (cpu.r_bit7 & 0x80)},
            {"IM", cpu.interrupt_mode},
            {"IFF", cpu.interrupts_enabled != 0},
            {"halted", cpu.halted != 0}};
}

// ---- The headless front end ---------------------------------------------------------------

void HeadlessControlHost::set_inputs(const std::vector<uint8_t>& codes, const uint8_t joystick[2]) {
    // Releasing every key first makes the given codes the whole set pressed this frame, so a key
    // lifts once no Held entry covers the frame. The joystick pins are likewise replaced, not
    // merged.
    screen_.release_all_keys();
    for (uint8_t code : codes) screen_.set_key(code, true);
    host_joystick_pins[0] = joystick[0];
    host_joystick_pins[1] = joystick[1];
}

// Returns true when the frame ran whole. It returns false when release_breakpoint_hold reports a
// held stop, which Controller::run reports as "break".
bool HeadlessControlHost::run_frame() {
    emulation_running = 1;
    timer_tick();
    // The frame driver holds the machine at a stop; the next frame runs on from it.
    return !release_breakpoint_hold();
}

bool HeadlessControlHost::write_screenshot(const std::string& path, std::string& error) {
    return screen_.write_png(path, error);
}

// ---- The controller -------------------------------------------------------------------------

Controller::Controller(ControlHost& host, bool take_debug_port)
    : host_(host),
      picture_(static_cast<size_t>(shown_width) * shown_height, 1),
      debug_port_(take_debug_port) {
    // Debug port text is collected here only when this controller took the ports; otherwise
    // debug_output refuses and points to the Debug Output window.
    if (debug_port_) enable_debug_port(&Controller::debug_sink, this);
    // Each shown frame's colour indices land in picture_, which a raw screenshot reads. The buffer
    // starts filled with index 1, so a screenshot before any frame is one flat colour.
    shown_indices = picture_.data();
    draw_frames = true;
}

Controller::~Controller() {
    // Clears the global only while it still points at this controller's buffer, so a pointer set
    // by someone else later is left alone.
    if (shown_indices == picture_.data()) shown_indices = nullptr;
    if (debug_port_) disable_debug_port();
}

void Controller::debug_sink(std::string_view text, void* context) {
    auto* self = static_cast<Controller*>(context);
    self->debug_text_.append(text);
    // Only the last debug_text_limit bytes are kept, and debug_taken_ moves back by the dropped
    // amount so it still marks the same text. For example, 10 bytes over the limit moves a mark at
    // 100 to 90 and a mark at 4 to 0.
    if (self->debug_text_.size() > debug_text_limit) {
        const size_t drop = self->debug_text_.size() - debug_text_limit;
        self->debug_text_.erase(0, drop);
        self->debug_taken_ = self->debug_taken_ > drop ? self->debug_taken_ - drop : 0;
    }
}

std::string Controller::take_new_debug_text() {
    // std::min guards a mark past the end. The call returns the text since the previous call and
    // moves the mark to the end, so each byte is handed out once.
    std::string text = debug_text_.substr(std::min(debug_taken_, debug_text_.size()));
    debug_taken_ = debug_text_.size();
    return text;
}

uint16_t Controller::address_field(const json& request, const char* name) const {
    if (!request.contains(name)) fail(std::string("missing \"") + name + "\"");
    const json& value = request[name];
    // Integers go through number_field for the 0 to 0xFFFF range check; texts are trimmed and
    // resolved against symbols_.
    if (value.is_number_integer())
        return static_cast<uint16_t>(number_field(request, name, 0, 0xFFFF));
    if (!value.is_string())
        fail(std::string("\"") + name + "\" wants an address or a symbol, got " + type_name(value));
    const std::string text = trim(value.get<std::string>());
    const auto address = parse_address(text, symbols_, 10);
    if (!address) fail("unknown symbol '" + text + "'");
    return *address;
}

std::string Controller::answer_line(std::string_view line) {
    json request;
    try {
        // A line that is not JSON still gets a reply, with a null id because none can be read.
        request = json::parse(line);
    } catch (const json::exception&) {
        return json{{"id", nullptr}, {"ok", false}, {"error", "the line is not JSON"}}.dump(
            -1, ' ', false, json::error_handler_t::replace);
    }
    // dump(-1) writes each reply on one line, and error_handler_t::replace substitutes invalid
    // UTF-8 instead of throwing, so any text still serializes.
    return answer(request).dump(-1, ' ', false, json::error_handler_t::replace);
}

json Controller::answer(const json& request) {
    // id starts as null, so a reply to a non-object request still carries the field.
    json id = nullptr;
    if (!request.is_object())
        return {{"id", id}, {"ok", false}, {"error", "a request is a JSON object"}};
    // The id is echoed back exactly as given, whatever its JSON type.
    if (request.contains("id")) id = request["id"];
    try {
        const std::string command = string_field(request, "cmd");
        // id and ok are added to run_command's reply last, so they overwrite any keys of the same
        // name.
        json reply = run_command(command, request);
        reply["id"] = id;
        reply["ok"] = true;
        return reply;
    } catch (const control_error& error) {
        return {{"id", id}, {"ok", false}, {"error", error.message}};
    } catch (const json::exception& error) {
        return {{"id", id}, {"ok", false}, {"error", std::string("bad request: ") + error.what()}};
    }
}

void Controller::schedule(std::vector<uint8_t> codes, const uint8_t joystick[2], int64_t start,
                          int64_t frames) {
    // A Held entry covers frames start up to but not including start + frames. run presses it
    // while frame_ lies in that window and drops it once frame_ reaches end.
    Held held{start, start + frames, std::move(codes), {joystick[0], joystick[1]}};
    held_.push_back(std::move(held));
}

json Controller::load(const json& request) {
    std::optional<mapper_type> mapper;
    if (request.contains("mapper")) {
        const std::string name = string_field(request, "mapper");
        mapper = parse_mapper_type(name);
        if (!mapper) fail("unknown mapper '" + name + "' (" + mapper_option_names() + ")");
    }
    // At least one of the three is required; a request naming only a mapper is refused.
    if (!request.contains("rom") && !request.contains("disk") && !request.contains("symbols"))
        fail("load wants \"rom\", \"disk\" or \"symbols\"");
    // The symbol files are read first and kept only when the media load too; a cartridge that
    // went in stays when the disk after it is refused (the answer names the disk).
    const std::string rom = string_field(request, "rom", "");
    // An absent rom or disk reads as "" and is skipped below.
    const std::string disk = string_field(request, "disk", "");
    std::vector<std::string> symbol_files;
    if (request.contains("symbols")) symbol_files = file_names(request["symbols"], "symbols");
    // Symbol files load into a copy of the table. A failing file or media load throws before the
    // copy is kept, leaving symbols_ unchanged.
    SymbolTable symbols = symbols_;
    json reply = json::object();
    json warnings = json::array();
    for (const std::string& path : symbol_files) {
        const SymbolLoad loaded = load_symbol_file(path, symbols);
        if (!loaded.ok) fail(loaded.message);
        if (!loaded.warning.empty()) warnings.push_back(loaded.warning);
    }
    if (!rom.empty()) {
        archive_image packed;
        const bool in_archive = archive_argument(rom, image_kind::cartridge, packed);
        // A failed archive read reports its own message, without the argument prefixed.
        if (in_archive && !packed.ok) fail(packed.message);
        // Bytes from an archive are named by the member's file name without its directory. An
        // absent mapper goes on as an empty optional, and the reply's type_guessed carries what
        // the loader reports.
        const cartridge_load_result loaded =
            in_archive
                ? load_cartridge_bytes(packed.bytes.data(), packed.bytes.size(), mapper,
                                       std::filesystem::path(packed.name).filename().string())
                : load_cartridge_file(rom, mapper);
        if (!loaded.ok) fail(rom + ": " + loaded.message);
        reply["cartridge"] = cartridge_description();
        reply["type_guessed"] = loaded.type_guessed;
    }
    if (!disk.empty()) {
        archive_image packed;
        const bool in_archive = archive_argument(disk, image_kind::disk, packed);
        if (in_archive && !packed.ok) fail(packed.message);
        const disk_result inserted =
            in_archive ? load_disk_image_bytes(packed.bytes.data(), packed.bytes.size())
                       : open_disk(disk);
        if (!inserted.ok) fail(disk + ": " + inserted.message);
        // A disk that loads with a message keeps that message as a warning instead of failing.
        if (!inserted.message.empty()) warnings.push_back(inserted.message);
        // The disk stays inserted either way; the warning only notes that no disk ROM is
        // installed.
        if (!disk_rom_present())
            warnings.push_back("no disk ROM is installed: the drive does not work");
    }
    symbols_ = std::move(symbols);
    publish_media_status();
    if (!warnings.empty()) reply["warnings"] = warnings;
    // Reports whether the kept table holds any symbols, not whether these files added any.
    if (!symbol_files.empty()) reply["symbols"] = !symbols_.empty();
    return reply;
}

json Controller::run(const json& request) {
    const bool until_given = request.contains("until_memory") || request.contains("until_break") ||
                             request.contains("until_watch");
    // With a stop condition the default is default_run_limit frames; without one it is a single
    // frame. Zero is allowed, and then no frame runs.
    const int64_t frames =
        number_field(request, "frames", 0, 100000000, until_given ? default_run_limit : 1);

    std::optional<uint16_t> memory_address;
    std::vector<uint8_t> memory_bytes;
    if (request.contains("until_memory")) {
        const std::string text = string_field(request, "until_memory");
        const size_t equals = text.find('=');
        if (equals == std::string::npos) fail("\"until_memory\" wants ADDR=BYTE[,BYTE...]");
        const std::string where = trim(std::string_view(text).substr(0, equals));
        memory_address = parse_address(where, symbols_, 10);
        if (!memory_address) fail("unknown symbol '" + where + "'");
        // Bytes are parsed against an empty table, so a symbol name cannot stand in for a byte
        // value.
        const SymbolTable no_symbols;
        std::string_view rest = std::string_view(text).substr(equals + 1);
        while (true) {
            const size_t comma = rest.find(',');
            const std::string item = trim(rest.substr(0, comma));
            const auto value = parse_address(item, no_symbols, 10);
            if (!value || *value > 0xFF) fail("\"until_memory\": '" + item + "' is not a byte");
            memory_bytes.push_back(static_cast<uint8_t>(*value));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // The last byte may sit at 0xFFFF. Address 0xFFFF with two bytes gives 0x10001 and fails.
        if (*memory_address + memory_bytes.size() > 0x10000)
            fail("\"until_memory\": the bytes pass the end of memory");
    }

    std::optional<Watchpoint> watch;
    if (request.contains("until_watch")) {
        WatchpointParse parsed =
            parse_watchpoint(string_field(request, "until_watch"), symbols_, 10);
        if (!parsed.watchpoint) fail("\"until_watch\": " + parsed.error);
        watch = std::move(parsed.watchpoint);
        watch->owner = EntryOwner::channel;
    }

    std::optional<size_t> stop_index;
    if (request.contains("until_break")) {
        std::string text = trim(string_field(request, "until_break"));
        std::string condition_text;
        // Only " if " with spaces on both sides splits the text: the part before it names the
        // place, the rest is the condition.
        if (const size_t at = text.find(" if "); at != std::string::npos) {
            condition_text = trim(std::string_view(text).substr(at + 4));
            text = trim(std::string_view(text).substr(0, at));
        }
        Breakpoint breakpoint;
        const size_t colon = text.rfind(':');
        // The FILE:LINE form needs a non-empty file part and only digits after the last colon.
        // Anything else, such as "main", goes to parse_address.
        if (colon != std::string::npos && colon > 0 && colon + 1 < text.size() &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1, text.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            const auto found =
                symbols_.line_address(text.substr(0, colon), std::stoi(text.substr(colon + 1)));
            if (!found) fail("no code for the source line " + text);
            breakpoint.address = *found;
        } else {
            const auto found = parse_address(text, symbols_, 10);
            if (!found) fail("unknown symbol '" + text + "'");
            breakpoint.address = *found;
        }
        if (!condition_text.empty()) {
            ExpressionParse condition = parse_expression(condition_text, symbols_);
            if (!condition.expression) fail(condition.error);
            breakpoint.condition_text = condition_text;
            breakpoint.condition = std::move(condition.expression);
        }
        breakpoint.owner = EntryOwner::channel;
        // The breakpoint and the watchpoint are added only after every field has parsed, so a
        // refused request leaves neither behind.
        stop_index = add_breakpoint(std::move(breakpoint));
    }
    std::optional<size_t> watch_index;
    if (watch) watch_index = add_watchpoint(std::move(*watch));

    // Live memory is compared through peek_byte after each frame. A match already present before
    // the run still lets one frame run.
    const auto memory_holds = [&] {
        if (!memory_address) return false;
        for (size_t i = 0; i < memory_bytes.size(); ++i)
            if (peek_byte(*memory_address + i) != memory_bytes[i]) return false;
        return true;
    };
    std::string stopped = "frames";
    int64_t ran = 0;
    while (ran < frames) {
        std::vector<uint8_t> codes;
        uint8_t joystick[2] = {};
        // Inputs of every Held entry covering this frame are merged: key codes are concatenated
        // and joystick pins ORed.
        for (const Held& h : held_) {
            if (frame_ < h.start || frame_ >= h.end) continue;
            codes.insert(codes.end(), h.codes.begin(), h.codes.end());
            joystick[0] |= h.joystick[0];
            joystick[1] |= h.joystick[1];
        }
        host_.set_inputs(codes, joystick);
        const bool whole = host_.run_frame();
        // frame_ counts frames across requests, so inputs scheduled by "press" or "type" apply
        // during later runs.
        ++frame_;
        ++ran;
        // Entries whose window has ended are dropped after each frame, so held_ only holds pending
        // or active inputs.
        std::erase_if(held_, [&](const Held& h) { return h.end <= frame_; });
        // The stop is tested before memory, so a breakpoint wins when both happen in the same
        // frame. The frame that stopped still counts in ran.
        if (!whole) {
            // A stop of another entry of the list stops the run too.
            stopped = "break";
            break;
        }
        if (memory_holds()) {
            stopped = "memory";
            break;
        }
    }
    json reply = {{"frames", ran}, {"stopped", stopped}, {"pc", cpu_state.pc}};
    if (stopped == "break") {
        // "at" joins the symbol description with the C source line when either is known.
        std::string place = symbols_.describe(cpu_state.pc);
        if (const SourceLine* line = symbols_.c_line_at(cpu_state.pc))
            place += (place.empty() ? "" : " ") + line->file + ":" + std::to_string(line->line);
        if (!place.empty()) reply["at"] = place;
    }
    // A stop reads "watch" only when the last stop was a watchpoint and it was this request's own.
    // A stop by any other entry stays "break".
    if (stopped == "break" && watch_index && last_stop == StopKind::watchpoint && last_watch_stop &&
        last_watch_stop->index == *watch_index) {
        reply["stopped"] = "watch";
        reply["access"] = describe_watch_hit(*last_watch_stop, symbols_);
    }
    // This request's own entries are removed whatever ended the run, so they never outlive it.
    if (watch_index) remove_watchpoint(*watch_index);
    if (stop_index) remove_breakpoint(*stop_index);
    return reply;
}

json Controller::run_command(const std::string& command, const json& request) {
    if (command == "load") return load(request);
    if (command == "reset") {
        // reset and power go through make_machine_edit, the same path as memory writes and states.
        make_machine_edit({machine_edit_kind::reset});
        return json::object();
    }
    if (command == "power") {
        make_machine_edit({machine_edit_kind::power_cycle});
        return json::object();
    }
    if (command == "run") return run(request);
    if (command == "type") {
        const std::string text = string_field(request, "text");
        // The whole text is checked before anything is scheduled, so one bad character leaves
        // nothing queued.
        for (char c : text)
            if (keys_for_character(c).empty())
                fail("the MSX cannot type character " +
                     std::to_string(static_cast<unsigned char>(c)) +
                     "; it types the letters, digits, marks and space of ASCII, and \\n for "
                     "RETURN");
        // Typing queues after earlier typing that is not yet done. At frame 10 with nothing
        // queued, "ab" holds 'a' for frames 10-12 and 'b' for 16-18, sets typing_end_ to 22 and
        // answers 12.
        int64_t at = std::max(frame_, typing_end_);
        const uint8_t none[2] = {};
        for (char c : text) {
            schedule(keys_for_character(c), none, at, frames_per_character / 2);
            at += frames_per_character;
        }
        typing_end_ = at;
        return {{"frames", typing_end_ - frame_}};
    }
    if (command == "press") {
        std::vector<uint8_t> codes;
        if (!request.contains("key")) fail("missing \"key\"");
        for (const std::string& name : file_names(request["key"], "key")) {
            const int code = dik_code_by_name(name);
            if (code < 0) fail("unknown key '" + name + "' (DIK_ names without the prefix)");
            codes.push_back(static_cast<uint8_t>(code));
        }
        const uint8_t none[2] = {};
        // The keys are held from the current frame, that is, from the next run, for 5 frames
        // unless "frames" says otherwise.
        schedule(std::move(codes), none, frame_, number_field(request, "frames", 1, 100000000, 5));
        return json::object();
    }
    if (command == "joystick") {
        // port selects pins[port - 1]; the other port's entry stays 0, which adds nothing when
        // held inputs are ORed.
        const int64_t port = number_field(request, "port", 1, 2, 1);
        uint8_t pins[2] = {};
        if (request.contains("pins"))
            for (const std::string& name : file_names(request["pins"], "pins")) {
                const std::string lower = upper(name);
                const auto it =
                    std::find_if(std::begin(pin_names), std::end(pin_names),
                                 [&](const PinName& p) { return upper(p.name) == lower; });
                if (it == std::end(pin_names))
                    fail("unknown joystick pin '" + name + "' (up, down, left, right, a, b)");
                pins[port - 1] |= it->pin;
            }
        schedule({}, pins, frame_, number_field(request, "frames", 1, 100000000, 5));
        return json::object();
    }
    if (command == "read" || command == "vread") {
        const bool video = command == "vread";
        // "read" goes through peek_byte over the 64 KB address space and accepts symbols. "vread"
        // takes VRAM directly and wants a plain number.
        const uint32_t size = video ? sizeof(vdp.vram) : 0x10000;
        const uint32_t address =
            video ? static_cast<uint32_t>(number_field(request, "address", 0, size - 1))
                  : address_field(request, "address");
        const int64_t count = number_field(request, "count", 1, size, 1);
        // There is no wrap-around: a read at 0xFFF0 with count 32 would end at 0x10010 and fails.
        if (address + count > size)
            fail("the bytes pass the end of " + std::string(video ? "VRAM" : "memory"));
        // Items are collected one by one; `address` plus `i` stays in range because of the end
        // check above.
        json data = json::array();
        for (int64_t i = 0; i < count; ++i)
            data.push_back(video ? vdp.vram[address + i]
                                 : peek_byte(address + static_cast<uint32_t>(i)));
        return {{"address", address}, {"data", data}};
    }
    if (command == "write" || command == "vwrite") {
        const bool video = command == "vwrite";
        const uint32_t size = video ? sizeof(vdp.vram) : 0x10000;
        const uint32_t address =
            video ? static_cast<uint32_t>(number_field(request, "address", 0, size - 1))
                  : address_field(request, "address");
        // byte_list caps the count at size, so the end check below sees a bounded sum.
        const std::vector<uint8_t> bytes = byte_list(request, "data", size);
        if (address + bytes.size() > size)
            fail("the bytes pass the end of " + std::string(video ? "VRAM" : "memory"));
        make_machine_edit({video ? machine_edit_kind::vram : machine_edit_kind::ram,
                           static_cast<uint16_t>(address), bytes});
        return {{"count", bytes.size()}};
    }
    if (command == "registers") return {{"registers", registers_json(cpu_state)}};
    if (command == "set_register") {
        const std::string name = string_field(request, "register");
        const auto ref = find_register(name, cpu_state);
        if (!ref) fail("unknown register '" + name + "'");
        // The range follows the ref: 0xFF for byte halves and I, 0xFFFF for pairs.
        set_register_value(*ref, static_cast<uint16_t>(
                                     number_field(request, "value", 0, ref->byte ? 0xFF : 0xFFFF)));
        note_off_frame_run("a register set by the control channel", false);
        return {{"registers", registers_json(cpu_state)}};
    }
    if (command == "screenshot") {
        const std::string file = string_field(request, "file");
        std::string error;
        // "raw" writes exactly the 256 x 192 picture area of the last shown frame at 3 bytes a
        // pixel, colour indices converted by msx_colour. Otherwise the host writes its own
        // screenshot.
        if (bool_field(request, "raw", false)) {
            rgb_picture picture{256, 192, {}};
            picture.pixels.reserve(256 * 192 * 3);
            for (int y = 0; y < 192; ++y)
                for (int x = 0; x < 256; ++x) {
                    const rgb_colour c = msx_colour(
                        picture_[(shown_picture_top + y) * shown_width + shown_picture_left + x]);
                    picture.pixels.insert(picture.pixels.end(), {c.r, c.g, c.b});
                }
            if (!write_png_file(file, picture, error)) fail(error);
        } else if (!host_.write_screenshot(file, error)) {
            fail(error);
        }
        return {{"file", file}};
    }
    if (command == "save_state") {
        const std::string file = string_field(request, "file");
        const state_result saved = save_state_file(file);
        if (!saved.ok) fail(saved.message);
        return {{"file", file}};
    }
    if (command == "load_state") {
        const std::string file = string_field(request, "file");
        // The file is read with largest_state_file as its size cap and applied as a state edit; a
        // refusal comes back in message.
        const file_read_result read = read_host_file(file, largest_state_file, "state");
        if (!read.ok) fail(read.message);
        std::string message;
        if (!make_machine_edit({machine_edit_kind::state, 0, read.bytes}, &message)) fail(message);
        // The media status is published again after a state, as after "load".
        publish_media_status();
        return {{"file", file}};
    }
    if (command == "debug_output") {
        if (!debug_port_) fail("the debug ports' text goes to the Debug Output window here");
        // Returns all kept text, up to debug_text_limit bytes, and leaves the taken mark
        // unchanged.
        return {{"text", debug_text_}};
    }
    if (command == "quit") {
        // Only sets finished_; the empty reply still goes out.
        finished_ = true;
        return json::object();
    }
    // Any command not matched above ends here; fail throws, so no return is needed.
    fail("unknown command '" + command + "'");
}

}  // namespace kelvo
