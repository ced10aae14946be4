/*
 * Turns kelvo-run's check options into checks and judges them against the emulated machine.
 * parse_check_option takes one option at a time into a check_options (expected memory, VRAM,
 * register or picture contents, an --until-memory stop condition and the output files), and
 * validate_check_options then tests the whole set against the frame count. A check_runner built
 * from those options loads the expected PNGs and says which frames need a picture. It makes each
 * check when its frame has run, or at the run's end, and afterwards gives the exit status, prints
 * the failures and writes the JSON report and the raw screenshot. Checks, pictures and outcomes
 * are matched by their index in options.checks.
 */
#include "checks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "machine/machine.h"
#include "memory/memory.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo_run {

const char* checks_usage_text =
    "Checks (exit 0 when all hold, 1 when one fails, 2 for a bad command line, 3 when --frames\n"
    "runs out before the --until condition holds, 4 when a file cannot be loaded or written):\n"
    "  --expect-memory FRAME:ADDR=BYTE[,BYTE...]   bytes the processor reads at ADDR\n"
    "  --expect-vram FRAME:ADDR=BYTE[,BYTE...]     bytes of VRAM from ADDR\n"
    "  --expect-register FRAME:NAME=VALUE          AF BC DE HL IX IY PC SP AF' BC' DE' HL',\n"
    "                                              A F B C D E H L I R IXH IXL IYH IYL\n"
    "  --expect-screenshot FRAME:FILE.png          the raw picture (256 x 192, or 296 x 240 with\n"
    "                                              the border) equals FILE.png\n"
    "  --tolerance N[:PIXELS]                      channels may differ by N; PIXELS pixels by more\n"
    "  --until-memory ADDR=BYTE[,BYTE...]          end the run once the bytes are there\n"
    "  FRAME is a count of frames run (0 before the first) or 'end'; numbers are decimal,\n"
    "  or hexadecimal as 0x1F, $1F, #1F or 1Fh; a BYTE list may hold \"TEXT\" for its characters.\n"
    "  --report FILE.json   the checks, their results and the run's figures\n"
    "  --screenshot-raw FILE.png [--raw-border]   the last picture, one pixel per MSX pixel\n"
    "  --debug-port [--debug-out FILE]   ports 0x2E/0x2F print on standard output (or FILE)\n"
    "  --render-all   draw every frame (otherwise only frames whose picture is used are drawn)\n";

namespace {

// Decimal, or hexadecimal with 0x, $ or # before it or h after it.
bool parse_number(std::string text, unsigned long max, unsigned long& value) {
    // Prefixes need at least one character after them: "0x" alone stays decimal and fails at the
    // 'x'. Examples: "0x1F", "$1F", "#1F" and "1Fh" all give 31, while "10" gives 10.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
        base = 16;
    } else if (text.size() > 1 && (text[0] == '$' || text[0] == '#')) {
        text = text.substr(1);
        base = 16;
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.pop_back();
        base = 16;
    }
    // A bare "$", "#" or "h" is not stripped (its size check fails), so an empty text here can
    // only come from an empty argument.
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars on an unsigned type takes no sign or spaces; ptr == end rejects trailing
    // characters such as "12x", and a value beyond unsigned long gives a non-zero ec.
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end && value <= max;
}

// "12", "end".
bool parse_frame(const std::string& text, int& frame) {
    // end_of_run stands for the last frame, whichever it turns out to be.
    if (text == "end") {
        frame = end_of_run;
        return true;
    }
    unsigned long value = 0;
    // The leading digit rules out the "$" and "#" forms for frames, while "0x10" and "10h" still
    // parse; 100000000 keeps the value well inside an int.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ||
        !parse_number(text, 100000000, value))
        return false;
    frame = static_cast<int>(value);
    return true;
}

// "1,0x41,\"TEXT\",2": the bytes in order; a quoted text gives its characters' codes.
bool parse_bytes(const std::string& text, std::vector<uint8_t>& bytes) {
    // Bytes are appended to `bytes`, which is not cleared first. Example: "1,\"AB\",0x2E" gives 01
    // 41 42 2E, the quoted characters taken as their raw char codes.
    size_t at = 0;
    while (true) {
        if (at < text.size() && text[at] == '"') {
            const size_t close = text.find('"', at + 1);
            // An empty quote ("") is refused, as is a quote with no closing mark; a comma between
            // the quotes is kept as a character because only the next quote ends the text.
            if (close == std::string::npos || close == at + 1) return false;
            for (size_t k = at + 1; k < close; ++k) bytes.push_back(static_cast<uint8_t>(text[k]));
            at = close + 1;
            if (at == text.size()) return true;
            if (text[at] != ',') return false;
        } else {
            size_t comma = text.find(',', at);
            if (comma == std::string::npos) comma = text.size();
            unsigned long value = 0;
            // An empty item, from "1,,2", a trailing comma or an empty argument, fails here
            // because parse_number rejects empty text.
            if (!parse_number(text.substr(at, comma - at), 0xFF, value)) return false;
            bytes.push_back(static_cast<uint8_t>(value));
            at = comma;
            if (at == text.size()) return true;
        }
        ++at;  // past the comma
    }
}

// A word that can only be a symbol's name; its address is known once the symbol files are read.
bool symbol_name(const std::string& text) {
    // A hexadecimal number with the h suffix must start with a digit, as in 0FFh; "FFh" starts
    // with a letter and is taken for a symbol name.
    return !text.empty() &&
           (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_' || text[0] == '.');
}

// "ADDR=BYTE[,BYTE...]" with the address below `limit`, or a symbol (NAME, NAME+OFFSET) in
// `symbol`.
bool parse_address_bytes(const std::string& text, unsigned long limit, uint16_t& address,
                         std::vector<uint8_t>& bytes, std::string& symbol) {
    const size_t equals = text.find('=');
    unsigned long value = 0;
    if (equals == std::string::npos) return false;
    const std::string where = text.substr(0, equals);
    // For a symbol, `value` stays 0, so `address` is 0 and the name travels in `symbol`; the byte
    // list is still parsed either way.
    if (symbol_name(where)) symbol = where;
    else if (!parse_number(where, limit - 1, value)) return false;
    address = static_cast<uint16_t>(value);
    return parse_bytes(text.substr(equals + 1), bytes);
}

// The first twelve entries of register_names are the register pairs in the same order as the
// `pairs` array of register_value, which looks them up by index.
struct register_name {
    const char* name;
    int bits;
};
constexpr register_name register_names[] = {
    // clang-format off
    {"AF", 16},  {"BC", 16},  {"DE", 16},  {"HL", 16},  {"IX", 16},  {"IY", 16},  {"PC", 16},
    {"SP", 16},  {"AF'", 16}, {"BC'", 16}, {"DE'", 16}, {"HL'", 16}, {"A", 8},    {"F", 8},
    {"B", 8},    {"C", 8},    {"D", 8},    {"E", 8},    {"H", 8},    {"L", 8},    {"I", 8},
    {"R", 8},    {"IXH", 8},  {"IXL", 8},  {"IYH", 8},  {"IYL", 8},
    // clang-format on
};

// Gives 8 or 16, or 0 for an unknown name; the lookup is exact, so the caller uppercases the name
// first.
int register_bits(const std::string& name) {
    for (const register_name& r : register_names)
        if (name == r.name) return r.bits;
    return 0;
}

// The register's value now, from the processor's state between slices.
uint16_t register_value(const std::string& name) {
    const kelvo::CpuState& c = kelvo::cpu_state;
    const uint16_t pairs[] = {c.af, c.bc, c.de,     c.hl,     c.ix,     c.iy,
                              c.pc, c.sp, c.af_alt, c.bc_alt, c.de_alt, c.hl_alt};
    for (int k = 0; k < 12; ++k)
        if (name == register_names[k].name) return pairs[k];
    // R is rebuilt from the low seven bits of the instruction count plus the stored bit 7: count
    // 0x185 with r_bit7 0x80 gives 0x85.
    const uint8_t r = static_cast<uint8_t>((c.instruction_count & 0x7F) | c.r_bit7);
    if (name == "I") return c.i_register;
    if (name == "R") return r;
    static const struct {
        const char* name;
        const uint16_t kelvo::CpuState::*pair;
        int shift;
    } halves[] = {{"A", &kelvo::CpuState::af, 8},   {"F", &kelvo::CpuState::af, 0},
                  {"B", &kelvo::CpuState::bc, 8},   {"C", &kelvo::CpuState::bc, 0},
                  {"D", &kelvo::CpuState::de, 8},   {"E", &kelvo::CpuState::de, 0},
                  {"H", &kelvo::CpuState::hl, 8},   {"L", &kelvo::CpuState::hl, 0},
                  {"IXH", &kelvo::CpuState::ix, 8}, {"IXL", &kelvo::CpuState::ix, 0},
                  {"IYH", &kelvo::CpuState::iy, 8}, {"IYL", &kelvo::CpuState::iy, 0}};
    // Each half is a shift of its pair: with IX = 0x1234, IXH is 0x12 and IXL is 0x34.
    for (const auto& h : halves)
        if (name == h.name) return static_cast<uint8_t>(c.*h.pair >> h.shift);
    // Not reached for names that parse_check accepted, since register_bits has checked them
    // against the same set.
    return 0;
}

// `digits` (1-4) capital hex digits.
std::string hex(unsigned value, int digits) {
    // Only the low `digits` nibbles are written, so hex(0x1A5, 2) gives "A5"; callers pass 2 for
    // bytes and 4 for 16-bit values.
    std::string text(static_cast<size_t>(digits), '0');
    for (int k = digits - 1; k >= 0; --k, value >>= 4)
        text[static_cast<size_t>(k)] = "0123456789ABCDEF"[value & 15];
    return text;
}

// Bytes as two-digit hex separated by spaces, e.g. "01 41 42"; an empty list gives "".
std::string byte_list(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += (text.empty() ? "" : " ") + hex(b, 2);
    return text;
}

// The bytes at `address` of the processor's view (memory) or of VRAM.
std::vector<uint8_t> bytes_at(bool video, uint16_t address, size_t count) {
    // VRAM addresses wrap at 0x3FFF; memory reads go through read_byte, the slots the processor
    // sees, with the address wrapping at 0xFFFF.
    std::vector<uint8_t> found(count);
    for (size_t k = 0; k < count; ++k)
        found[k] = video ? kelvo::vdp.vram[(address + k) & 0x3FFF]
                         : kelvo::read_byte(static_cast<uint16_t>(address + k));
    return found;
}

// FRAME:REST; false when the colon or the frame is missing.
bool split_frame(const std::string& text, int& frame, std::string& rest) {
    // The first colon ends the frame, so the rest may hold further colons, as a file path can.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parse_frame(text.substr(0, colon), frame)) return false;
    rest = text.substr(colon + 1);
    return true;
}

// option and argument are kept verbatim for messages and the report. On failure `error` holds one
// line naming the expected form and the text given.
bool parse_check(const std::string& option, const std::string& text, check& c, std::string& error) {
    c.option = option;
    c.argument = text;
    std::string rest;
    auto bad = [&](const char* form) {
        error = option + " wants " + form + ", got '" + text + "'";
        return false;
    };
    if (option == "--expect-memory") {
        c.kind = check_kind::memory;
        if (!split_frame(text, c.frame, rest) ||
            !parse_address_bytes(rest, 0x10000, c.address, c.bytes, c.symbol))
            return bad("FRAME:ADDR=BYTE[,BYTE...]");
        // Example: 0xFFFE with three bytes ends at 0x10001 and is refused. For a symbol the
        // address is still 0 here, so only the list's length is tested.
        if (c.address + c.bytes.size() > 0x10000)
            return bad("bytes that end at 0xFFFF at the latest");
    } else if (option == "--expect-vram") {
        c.kind = check_kind::vram;
        if (!split_frame(text, c.frame, rest) ||
            !parse_address_bytes(rest, 0x4000, c.address, c.bytes, c.symbol))
            return bad("FRAME:ADDR=BYTE[,BYTE...] with ADDR below 0x4000");
        if (c.address + c.bytes.size() > 0x4000)
            return bad("bytes that end at 0x3FFF at the latest");
    } else if (option == "--expect-register") {
        c.kind = check_kind::reg;
        // This only tests that an '=' exists somewhere; the name is then taken from the text after
        // the frame's colon.
        const size_t equals = text.find('=');
        if (!split_frame(text, c.frame, rest) || equals == std::string::npos)
            return bad("FRAME:NAME=VALUE");
        const size_t name_end = rest.find('=');
        c.reg = rest.substr(0, name_end);
        // Uppercasing lets "af'" or "ixl" match the table.
        for (char& ch : c.reg) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const int bits = register_bits(c.reg);
        if (bits == 0) {
            error =
                option + ": unknown register '" + rest.substr(0, name_end) +
                "' (AF BC DE HL IX IY PC SP AF' BC' DE' HL' A F B C D E H L I R IXH IXL IYH IYL)";
            return false;
        }
        unsigned long value = 0;
        const std::string value_text = rest.substr(name_end + 1);
        // Only 16-bit registers may be compared with a symbol; `value` is then left as it is and
        // the name is kept in `symbol`.
        if (bits == 16 && symbol_name(value_text)) {
            c.symbol = value_text;
            return true;
        }
        if (!parse_number(value_text, bits == 8 ? 0xFF : 0xFFFF, value))
            return bad(bits == 8 ? "a VALUE of 0-255 for an 8-bit register" : "a VALUE of 0-65535");
        c.value = static_cast<uint16_t>(value);
    } else {
        // parse_check_option sends only the four --expect- options here, so this branch is
        // --expect-screenshot.
        c.kind = check_kind::screenshot;
        if (!split_frame(text, c.frame, rest) || rest.empty()) return bad("FRAME:FILE.png");
        // Frame 0 is before any frame has been drawn; "end" is allowed because the run ends after
        // at least one frame, as validate_check_options requires for screenshots.
        if (c.frame == 0)
            return bad("a FRAME of 1 or more (no picture is drawn before the first frame)");
        c.file = rest;
    }
    return true;
}

}  // namespace

// Returns 1 when the option at argv[i] was taken (i then points at its value, if it has one), 0
// when it is not one of these options so the caller can try others, and -1 with `error` set.
int parse_check_option(int argc, char** argv, int& i, check_options& out, std::string& error) {
    const std::string arg = argv[i];
    static const char* const with_value[] = {
        "--expect-memory", "--expect-vram", "--expect-register", "--expect-screenshot",
        "--until-memory",  "--tolerance",   "--report",          "--screenshot-raw",
        "--debug-out"};
    const bool wants_value =
        std::find(std::begin(with_value), std::end(with_value), arg) != std::end(with_value);
    if (!wants_value) {
        if (arg == "--raw-border") out.raw_border = true;
        else if (arg == "--debug-port") out.debug_port = true;
        else if (arg == "--render-all") out.render_all = true;
        else return 0;
        return 1;
    }
    // A value-taking option as the last argument is an error rather than a flag.
    if (i + 1 >= argc) {
        error = arg + " needs a value";
        return -1;
    }
    const std::string v = argv[++i];
    if (arg.rfind("--expect-", 0) == 0) {
        check c;
        if (!parse_check(arg, v, c, error)) return -1;
        out.checks.push_back(std::move(c));
    } else if (arg == "--until-memory") {
        // Resets every field first so that a repeated --until-memory replaces the earlier one
        // instead of adding its bytes to the earlier list.
        out.until = {true, v, 0, {}, {}};
        if (!parse_address_bytes(v, 0x10000, out.until.address, out.until.bytes,
                                 out.until.symbol) ||
            out.until.address + out.until.bytes.size() > 0x10000) {
            error = "--until-memory wants ADDR=BYTE[,BYTE...], got '" + v + "'";
            return -1;
        }
    } else if (arg == "--tolerance") {
        const size_t colon = v.find(':');
        unsigned long channel = 0, pixels = 0;
        // "8" allows 8 per channel with no pixels beyond it, "8:100" lets up to 100 pixels differ
        // by more; 296 * 240 is every pixel of the bordered picture.
        if (!parse_number(v.substr(0, colon), 255, channel) ||
            (colon != std::string::npos && !parse_number(v.substr(colon + 1), 296 * 240, pixels))) {
            error = "--tolerance wants N (0-255) or N:PIXELS, got '" + v + "'";
            return -1;
        }
        out.tolerance = static_cast<int>(channel);
        out.tolerance_pixels = static_cast<int>(pixels);
    } else if (arg == "--report") {
        out.report = v;
    } else if (arg == "--screenshot-raw") {
        out.screenshot_raw = v;
    } else {
        out.debug_out = v;
    }
    return 1;
}

// Checks that depend on the frame count, run after all options are parsed: a check may not be due
// after the last frame, and options that need a picture or another option are refused without
// them.
bool validate_check_options(const check_options& options, int frames, std::string& error) {
    for (const check& c : options.checks) {
        if (c.frame > frames) {
            error = c.option + " " + c.argument + ": frame " + std::to_string(c.frame) +
                    " comes after the last (--frames " + std::to_string(frames) + ")";
            return false;
        }
        if (c.kind == check_kind::screenshot && frames == 0) {
            error = c.option + " " + c.argument + ": a run of 0 frames draws no picture";
            return false;
        }
    }
    if (!options.debug_out.empty() && !options.debug_port) {
        error = "--debug-out needs --debug-port";
        return false;
    }
    if (options.raw_border && options.screenshot_raw.empty()) {
        error = "--raw-border needs --screenshot-raw";
        return false;
    }
    if (!options.screenshot_raw.empty() && frames == 0) {
        error = "--screenshot-raw: a run of 0 frames draws no picture";
        return false;
    }
    return true;
}

// `indices` holds one colour index per pixel of the whole shown picture, shown_width wide; without
// the border the 256 x 192 area is cut out from shown_picture_left and shown_picture_top. Each
// index becomes three RGB bytes through msx_colour.
kelvo::rgb_picture raw_picture(const uint8_t* indices, bool with_border) {
    using namespace kelvo;
    const int left = with_border ? 0 : shown_picture_left;
    const int top = with_border ? 0 : shown_picture_top;
    rgb_picture picture{with_border ? shown_width : 256, with_border ? shown_height : 192, {}};
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    uint8_t* out = picture.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = indices + (top + y) * shown_width + left;
        for (int x = 0; x < picture.width; ++x, out += 3) {
            const rgb_colour c = msx_colour(row[x]);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return picture;
}

// end_picture_ is also set when a raw screenshot is wanted or a screenshot check is due at "end",
// as the loop below does. indices_ starts with every pixel at colour index 1; pictures_ and
// outcomes_ have one slot per check.
check_runner::check_runner(const check_options& options, int frames, bool end_picture)
    : options_(options),
      frames_(frames),
      end_picture_(end_picture || !options.screenshot_raw.empty()),
      indices_(static_cast<size_t>(kelvo::shown_width) * kelvo::shown_height, 1),
      pictures_(options.checks.size()),
      outcomes_(options.checks.size()) {
    for (const check& c : options.checks)
        if (c.kind == check_kind::screenshot && c.frame == end_of_run) end_picture_ = true;
}

// pictures_[k] is filled only for screenshot checks. The size of each loaded picture decides later
// whether it is compared with or without the border.
bool check_runner::load_pictures(std::string& error) {
    for (size_t k = 0; k < options_.checks.size(); ++k) {
        const check& c = options_.checks[k];
        if (c.kind != check_kind::screenshot) continue;
        if (!kelvo::read_png_file(c.file, pictures_[k], error)) return false;
        const kelvo::rgb_picture& p = pictures_[k];
        if (!(p.width == 256 && p.height == 192) &&
            !(p.width == kelvo::shown_width && p.height == kelvo::shown_height)) {
            error = c.file + ": " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                    " pixels; a raw picture is 256 x 192, or 296 x 240 with the border";
            return false;
        }
    }
    return true;
}

// Frames with no screenshot check and no end picture need no picture, which lets those frames go
// undrawn.
bool check_runner::picture_needed(int frame) const {
    // With --until the last frame is not known ahead, so every frame may be the end.
    if (end_picture_ && (frame == frames_ || options_.until.set)) return true;
    for (const check& c : options_.checks)
        if (c.kind == check_kind::screenshot && c.frame == frame) return true;
    return false;
}

// Records the frame at which the check was made and fills `expected` and `found` as text for the
// printed line and the report.
void check_runner::make(size_t index, int frame) {
    const check& c = options_.checks[index];
    outcome& o = outcomes_[index];
    o.made = true;
    o.frame = frame;
    switch (c.kind) {
        case check_kind::memory:
        case check_kind::vram: {
            const std::vector<uint8_t> found =
                bytes_at(c.kind == check_kind::vram, c.address, c.bytes.size());
            o.passed = found == c.bytes;
            o.expected = byte_list(c.bytes);
            o.found = byte_list(found);
            break;
        }
        case check_kind::reg: {
            const int digits = register_bits(c.reg) / 4;
            const uint16_t found = register_value(c.reg);
            o.passed = found == c.value;
            o.expected = hex(c.value, digits);
            o.found = hex(found, digits);
            break;
        }
        case check_kind::screenshot: {
            const kelvo::rgb_picture& want = pictures_[index];
            // Choosing the border by the expected picture's width keeps both pictures the same
            // size, since load_pictures accepted only these two sizes.
            const kelvo::rgb_picture have =
                raw_picture(indices_.data(), want.width == kelvo::shown_width);
            int differing = 0;
            int first = -1;
            for (size_t p = 0; p < have.pixels.size(); p += 3) {
                for (int k = 0; k < 3; ++k) {
                    // The uint8_t values are promoted to int, so the difference can be negative
                    // before abs. A pixel counts once however many of its channels differ, hence
                    // the break.
                    if (std::abs(have.pixels[p + k] - want.pixels[p + k]) > options_.tolerance) {
                        if (first < 0) first = static_cast<int>(p / 3);
                        ++differing;
                        break;
                    }
                }
            }
            // With the default tolerance_pixels of 0, every pixel must be within the channel
            // tolerance.
            o.passed = differing <= options_.tolerance_pixels;
            o.expected = c.file;
            o.found = std::to_string(differing) + " pixels differ";
            if (first >= 0) {
                const size_t p = static_cast<size_t>(first) * 3;
                auto colour = [](const std::vector<uint8_t>& px, size_t at) {
                    return "#" + hex(px[at], 2) + hex(px[at + 1], 2) + hex(px[at + 2], 2);
                };
                // The first differing pixel's position comes from its index: in a 256-wide
                // picture, index 513 is x 1, y 2.
                o.detail = "first at x " + std::to_string(first % want.width) + ", y " +
                           std::to_string(first / want.width) + ": expected " +
                           colour(want.pixels, p) + ", found " + colour(have.pixels, p);
            }
            break;
        }
    }
}

// Makes every check due at this frame, then tests the --until-memory bytes. Once met, it is not
// tested again, so until_frame_ keeps the first frame it held; the return value tells the caller
// to end the run.
bool check_runner::after_frame(int frame) {
    for (size_t k = 0; k < options_.checks.size(); ++k)
        if (options_.checks[k].frame == frame) make(k, frame);
    last_frame_ = frame;
    if (options_.until.set && !until_met_ &&
        bytes_at(false, options_.until.address, options_.until.bytes.size()) ==
            options_.until.bytes) {
        until_met_ = true;
        until_frame_ = frame;
    }
    return until_met_;
}

// Makes the checks due at "end" with the machine as it is after the last frame run.
void check_runner::finish(int frame) {
    last_frame_ = frame;
    for (size_t k = 0; k < options_.checks.size(); ++k)
        if (options_.checks[k].frame == end_of_run) make(k, frame);
}

// A failed or unmade check outranks a timeout: the run gives exit_failed even if --until-memory
// was never met.
int check_runner::exit_status() const {
    for (const outcome& o : outcomes_)
        if (!o.made || !o.passed) return exit_failed;
    if ((options_.until.set && !until_met_) || !missed_stop_.empty()) return exit_timeout;
    return exit_passed;
}

// Passing checks print nothing; only failures, checks not made and a timeout get a line.
void check_runner::print_outcome(std::FILE* out) const {
    for (size_t k = 0; k < options_.checks.size(); ++k) {
        const check& c = options_.checks[k];
        const outcome& o = outcomes_[k];
        if (!o.made) {
            std::fprintf(out, "FAILED %s %s: not made, the run ended after frame %d\n",
                         c.option.c_str(), c.argument.c_str(), last_frame_);
        } else if (!o.passed) {
            std::fprintf(out, "FAILED %s %s at frame %d: expected %s, found %s%s%s\n",
                         c.option.c_str(), c.argument.c_str(), o.frame, o.expected.c_str(),
                         o.found.c_str(), o.detail.empty() ? "" : "; ", o.detail.c_str());
        }
    }
    if (options_.until.set && !until_met_)
        std::fprintf(out, "TIMEOUT --until-memory %s: not met in %d frames\n",
                     options_.until.argument.c_str(), last_frame_);
    if (!missed_stop_.empty()) std::fprintf(out, "%s\n", missed_stop_.c_str());
}

bool check_runner::write_report(const std::string& path, const run_figures& figures,
                                std::string& error) const {
    using nlohmann::json;
    // Indexed by the status exit_status returns, following the exit codes listed in the usage
    // text; the slot for a bad command line is empty because exit_status does not return that
    // status.
    static const char* const results[] = {"passed", "failed", "", "timeout"};
    const int status = exit_status();
    // Example: 300 frames of 0.02 s are 6 emulated seconds; over 3 s of wall time the speed is
    // 2.0, or 0 when no wall time was measured.
    const double emulated = figures.frames * figures.frame_seconds;
    json report = {
        {"status", status},
        {"result", results[status]},
        {"frames", figures.frames},
        {"tstates", figures.tstates},
        {"emulated_seconds", emulated},
        {"wall_seconds", figures.wall_seconds},
        {"speed", figures.wall_seconds > 0 ? emulated / figures.wall_seconds : 0.0},
    };
    json checks = json::array();
    for (size_t k = 0; k < options_.checks.size(); ++k) {
        const check& c = options_.checks[k];
        const outcome& o = outcomes_[k];
        // Every check gets an entry, made or not; the values found are added only for checks that
        // were made.
        json entry = {{"option", c.option},
                      {"argument", c.argument},
                      {"frame", c.frame == end_of_run ? json("end") : json(c.frame)},
                      {"result", !o.made    ? "not made"
                                 : o.passed ? "passed"
                                            : "failed"}};
        if (o.made) {
            entry["made_at_frame"] = o.frame;
            entry["expected"] = o.expected;
            entry["found"] = o.found;
            if (!o.detail.empty()) entry["detail"] = o.detail;
        }
        checks.push_back(std::move(entry));
    }
    report["checks"] = std::move(checks);
    if (options_.until.set) {
        report["until"] = {{"argument", options_.until.argument},
                           {"met", until_met_},
                           {"frame", until_met_ ? json(until_frame_) : json(nullptr)},
                           {"limit", frames_}};
    }
    // Strings from the command line need not be UTF-8; replace what is not rather than fail.
    const std::string text = report.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The first error is kept: a failed write is reported with its own errno even if fclose then
    // fails too, and fclose runs either way so the file is closed.
    int failure = file ? 0 : errno;
    if (file && std::fwrite(text.data(), 1, text.size(), file) != text.size()) failure = errno;
    if (file && std::fclose(file) != 0 && !failure) failure = errno;
    if (failure) {
        error = "Cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

// Writes the last picture drawn into indices_, with or without the border as --raw-border says.
bool check_runner::write_raw_screenshot(const std::string& path, std::string& error) const {
    return kelvo::write_png_file(path, raw_picture(indices_.data(), options_.raw_border), error);
}

}  // namespace kelvo_run
