// The debug output ports, a device for programs under test: port 0x2E sets how the bytes written
// to port 0x2F are shown, as text handed to a sink the front end supplies. They are wired only
// while a sink is installed; otherwise both are unconnected ports, as on a real MSX. Reads are
// never wired.
//
// Use: `enable_debug_port` with a sink (the machine paused); a window on another thread takes
// the text through a `DebugTextQueue`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvo {

// Port 0x2E, the mode byte: bits 4-5 choose off (0), single byte (1) or multi byte (2; 3 is off);
// bit 6 set ends an unfinished line when the byte is written. Single byte: each data byte is a
// line of the renderings that bits 0-3 select, in this order: bit 0 hex ("0x41"), bit 1 binary
// ("0b01000001"), bit 2 decimal ("65"), bit 3 the character ("A"), separated by spaces. Multi
// byte: bits 0-1 choose one rendering and the bytes run on: hex "41 ", binary "01000001 ",
// decimal "65 ", or the characters themselves, where 0x0A ends the line and 0x0D is dropped.
// A character outside 0x20-0x7E (and, in multi byte, other than tab and line end) shows as ".".
struct DebugPortState {
    uint8_t mode = 0;
    bool at_line_start = true;  // nothing written since the last line end

    bool operator==(const DebugPortState&) const = default;
};
extern DebugPortState debug_port;

// While set, the ports keep their mode but hand no text on: frames run ahead, which the
// machine runs again, must not say twice what the program wrote. Set on the tick's thread.
extern bool debug_port_quiet;

// Receives the ports' text on the thread that runs the processor; `text` is not kept after the call.
using debug_text_sink = void (*)(std::string_view text, void* context);

// OUT 0x2E and OUT 0x2F.
void debug_port_mode_write(uint8_t value);
void debug_port_data_write(uint8_t value);
// Wires ports 0x2E/0x2F (now and at every later wiring) to hand their text to `sink`; the
// machine must be paused. A null sink is `disable_debug_port`.
void enable_debug_port(debug_text_sink sink, void* context);
// Unwires the ports again: reads give 0xFF, writes go nowhere. The machine must be paused.
void disable_debug_port();
bool debug_port_enabled();
// Installs the ports' handlers when enabled; part of the machine's port wiring.
void wire_debug_port();
// Mode 0, at a line start, no sink: the ports unwired (the program-start state).
void reset_debug_port_state();

// Carries the ports' text from the thread that runs the processor to a window's thread: install
// `sink` with the queue as context. The first text after the queue was emptied calls `notify`
// (on the processor's thread), so the window schedules one `take` on its own thread however
// much text arrives meanwhile. Holds at most `limit` bytes: older text is dropped first.
class DebugTextQueue {
public:
    using notify_fn = void (*)(void* context);
    DebugTextQueue(notify_fn notify, void* context, size_t limit = 1 << 20);

    static void sink(std::string_view text, void* queue);
    // The text that arrived since the last call (any thread).
    std::string take();

private:
    std::mutex mutex_;
    std::string text_;
    bool notified_ = false;
    notify_fn notify_;
    void* context_;
    size_t limit_;
};

}  // namespace kelvo
