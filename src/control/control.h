// The control channel: tools (test harnesses, scripts, editors' helpers) drive the machine with
// JSON commands, one object per request, one object per answer. This is the protocol-free part
// shared by `kelvo-run --control` (lines on standard input and output) and the desktop's
// `--control-socket` (lines on a Unix socket), and the debug adapter reuses its pieces.
//
// Requests are {"id":N,"cmd":"NAME",...}; answers {"id":N,"ok":true,...} or
// {"id":N,"ok":false,"error":"..."}. Bad input of any kind (not JSON, not an object, an unknown
// command, a field of the wrong type or range, a file that cannot be read, an unknown symbol) is
// answered and never ends the channel. Nothing here starts a host program; files are read
// through the one opener with its limits.
//
// Use: make a `Controller` over a `ControlHost` (how the front end runs frames and holds keys),
// then hand each line to `answer_line` while `finished()` is false. The machine must be the
// caller's to change: between frames on the thread that runs them, or under a pause hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/debugger.h"
#include "host/host.h"

namespace kelvo {

// What a front end supplies: running one frame with given inputs, and its own picture.
class ControlHost {
public:
    virtual ~ControlHost() = default;
    // Holds exactly these DIK_ codes and joystick pins (ports 1 and 2) for the next frame.
    virtual void set_inputs(const std::vector<uint8_t>& codes, const uint8_t joystick[2]) = 0;
    // Runs one frame; false when the processor stopped at a breakpoint of the list during it
    // (the stop is taken: the next frame runs on from there).
    virtual bool run_frame() = 0;
    // Writes the host's picture (its surface) as a PNG; false with `error` set.
    virtual bool write_screenshot(const std::string& path, std::string& error) = 0;
};

// A front end's `ControlHost` over the headless host: frames run on the calling thread.
class HeadlessControlHost : public ControlHost {
public:
    explicit HeadlessControlHost(HeadlessHost& screen) : screen_(screen) {}
    void set_inputs(const std::vector<uint8_t>& codes, const uint8_t joystick[2]) override;
    bool run_frame() override;
    bool write_screenshot(const std::string& path, std::string& error) override;

private:
    HeadlessHost& screen_;
};

// Thrown by the field readers for a request that cannot be carried out; the answer carries
// its text.
struct control_error {
    std::string message;
};

// The fields of a request, read with their types and ranges checked.
int64_t number_field(const nlohmann::json& request, const char* name, int64_t min, int64_t max,
                     std::optional<int64_t> fallback = std::nullopt);
std::string string_field(const nlohmann::json& request, const char* name,
                         std::optional<std::string> fallback = std::nullopt);
bool bool_field(const nlohmann::json& request, const char* name, bool fallback);

// A register of the processor by its name ("PC", "A", "AF'", "IX", "I"; any case): a pointer to
// its value and whether it is a byte; none for other names.
struct RegisterRef {
    uint16_t* word = nullptr;
    int shift = 0;  // a byte register: 8 for the high half, 0 for the low
    bool byte = false;
    uint8_t* byte_field = nullptr;  // I lives on its own
};
std::optional<RegisterRef> find_register(std::string_view name, CpuState& cpu);
uint16_t register_value(const RegisterRef& ref);
void set_register_value(const RegisterRef& ref, uint16_t value);
// The processor's registers by name, as the answers give them.
nlohmann::json registers_json(const CpuState& cpu);

class Controller {
public:
    // Takes the debug ports' text from now on and gives the machine's drawn frames a picture
    // buffer for raw screenshots.
    explicit Controller(ControlHost& host);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // One request line; the answer line (without its line end).
    std::string answer_line(std::string_view line);
    // One parsed request; the answer object.
    nlohmann::json answer(const nlohmann::json& request);
    // After "quit".
    bool finished() const { return finished_; }

    SymbolTable& symbols() { return symbols_; }
    // An address as a request gives it: a number, or a text with a symbol, NAME+OFFSET or a
    // number.
    uint16_t address_field(const nlohmann::json& request, const char* name) const;
    // Every text the debug ports gave since the start (the oldest dropped past 1 MB).
    const std::string& debug_text() const { return debug_text_; }
    // The text that arrived since the last call.
    std::string take_new_debug_text();

private:
    nlohmann::json run_command(const std::string& command, const nlohmann::json& request);
    nlohmann::json load(const nlohmann::json& request);
    nlohmann::json run(const nlohmann::json& request);
    void schedule(std::vector<uint8_t> codes, const uint8_t joystick[2], int64_t start,
                  int64_t frames);
    static void debug_sink(std::string_view text, void* context);

    struct Held {
        int64_t start, end;  // frames of the controller's count
        std::vector<uint8_t> codes;
        uint8_t joystick[2] = {};
    };
    ControlHost& host_;
    SymbolTable symbols_;
    std::vector<Held> held_;
    int64_t frame_ = 0;       // frames run through this controller
    int64_t typing_end_ = 0;  // the frame the last queued text is typed by
    std::string debug_text_;
    size_t debug_taken_ = 0;
    std::vector<uint8_t> picture_;
    bool finished_ = false;
};

}  // namespace kelvo
