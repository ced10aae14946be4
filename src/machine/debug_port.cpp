// The debug output ports 0x2E/0x2F: bytes a program writes, rendered as text for the front end.
#include <cstdio>
#include <utility>

#include "machine/debug_port.h"
#include "z80/z80.h"

namespace kelvo {

DebugPortState debug_port;
// Set by the machine while it runs frames ahead that it will run again.
bool debug_port_quiet = false;

namespace {

// The front end's callback and its context; a null `sink` means the ports are unwired.
debug_text_sink sink = nullptr;
void* sink_context = nullptr;

// Kinds 0 (off) and 3 print nothing.
constexpr uint8_t mode_single = 1, mode_multi = 2;

// Bits 4-5 of the mode byte: 1 is single byte, 2 is multi byte, and anything else prints nothing.
uint8_t mode_kind() { return (debug_port.mode >> 4) & 3; }

// `at_line_start` changes only when text is actually handed on. While quiet or unwired it keeps
// its value.
void emit(std::string_view text) {
    if (text.empty() || !sink || debug_port_quiet) return;
    debug_port.at_line_start = text.back() == '\n';
    sink(text, sink_context);
}

char shown_character(uint8_t value) {
    return value >= 0x20 && value < 0x7F ? static_cast<char>(value) : '.';
}

// Eight binary digits, most significant first, at `out`.
void binary_digits(uint8_t value, char* out) {
    for (int bit = 0; bit < 8; ++bit) out[bit] = (value & (0x80 >> bit)) ? '1' : '0';
}

// Bits 0-3 of the mode pick the renderings. With all four set, 0x41 gives "0x41 0b01000001 65 A".
// With none set, no line is emitted.
void single_byte(uint8_t value) {
    // The longest line: "0xFF 0b11111111 255 X\n".
    char line[32];
    int n = 0;
    // Adds a space only after an earlier rendering, so the line never starts with a space.
    auto separate = [&] {
        if (n > 0) line[n++] = ' ';
    };
    const uint8_t chosen = debug_port.mode & 0x0F;
    if (chosen & 1) n += std::snprintf(line + n, sizeof line - n, "0x%02X", value);
    if (chosen & 2) {
        separate();
        line[n++] = '0';
        line[n++] = 'b';
        binary_digits(value, line + n);
        n += 8;
    }
    if (chosen & 4) {
        separate();
        n += std::snprintf(line + n, sizeof line - n, "%u", value);
    }
    if (chosen & 8) {
        separate();
        line[n++] = shown_character(value);
    }
    if (n == 0) return;
    line[n++] = '\n';
    emit({line, static_cast<size_t>(n)});
}

void multi_byte(uint8_t value) {
    char text[12];
    int n = 0;
    // Bits 0-1 choose the rendering. The binary case writes 8 digits and a space itself, 9
    // characters with no terminator.
    switch (debug_port.mode & 3) {
        case 0: n = std::snprintf(text, sizeof text, "%02X ", value); break;
        case 1:
            binary_digits(value, text);
            text[8] = ' ';
            n = 9;
            break;
        case 2: n = std::snprintf(text, sizeof text, "%u ", value); break;
        default:
            // Carriage returns are dropped; line feed and tab pass through unchanged.
            if (value == '\r') return;
            text[0] =
                value == '\n' || value == '\t' ? static_cast<char>(value) : shown_character(value);
            n = 1;
            break;
    }
    emit({text, static_cast<size_t>(n)});
}

}  // namespace

void debug_port_mode_write(uint8_t value) {
    // Ends the line before the new mode takes effect, and only if something was written since the
    // last line end.
    if ((value & 0x40) && !debug_port.at_line_start) emit("\n");
    debug_port.mode = value;
}

void debug_port_data_write(uint8_t value) {
    switch (mode_kind()) {
        case mode_single: single_byte(value); break;
        case mode_multi: multi_byte(value); break;
        default: break;
    }
}

void enable_debug_port(debug_text_sink new_sink, void* context) {
    sink = new_sink;
    // A null sink also clears the context. The port table is rewired at once.
    sink_context = new_sink ? context : nullptr;
    wire_debug_port();
}

void disable_debug_port() { enable_debug_port(nullptr, nullptr); }

bool debug_port_enabled() { return sink != nullptr; }

void wire_debug_port() {
    // Both ports fall back to `unwired_out` whenever no sink is installed.
    port_out_table[0x2E] = sink ? debug_port_mode_write : unwired_out;
    port_out_table[0x2F] = sink ? debug_port_data_write : unwired_out;
}

DebugTextQueue::DebugTextQueue(notify_fn notify, void* context, size_t limit)
    : notify_(notify), context_(context), limit_(limit) {}

void DebugTextQueue::sink(std::string_view text, void* queue) {
    auto& q = *static_cast<DebugTextQueue*>(queue);
    bool notify = false;
    {
        std::lock_guard lock(q.mutex_);
        q.text_.append(text);
        // Keeps only the newest `limit_` bytes. For example, with limit 10, 8 bytes held and 5
        // appended, the first 3 are erased.
        if (q.text_.size() > q.limit_) q.text_.erase(0, q.text_.size() - q.limit_);
        // Only the first text since the last `take` notifies.
        notify = !q.notified_;
        q.notified_ = true;
    }
    // Outside the lock: the window's `take` may run before this call returns.
    if (notify && q.notify_) q.notify_(q.context_);
}

std::string DebugTextQueue::take() {
    std::lock_guard lock(mutex_);
    // Clearing the flag makes the next text notify again.
    notified_ = false;
    return std::exchange(text_, {});
}

void reset_debug_port_state() {
    debug_port = DebugPortState{};
    debug_port_quiet = false;
    // Also unwires the ports, since the sink is cleared.
    disable_debug_port();
}

}  // namespace kelvo
