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
//
// The debug adapter (`DapSession`) speaks the Debug Adapter Protocol over the same pieces: the
// caller frames the messages (Content-Length headers) and hands each body to `handle_body`; the
// session answers through its send function and, while the program runs, is given frames to run
// with `run_frame`. Line, function and instruction breakpoints go into the debugger's one
// breakpoint list and data breakpoints into its watchpoint list, marked as the adapter's: the
// user's entries (the desktop's debugger window) are never changed or removed. Steps and the
// stack's callers are the core's (C-line steps where line records are loaded, else by
// instruction; the call stack is followed while a session is attached).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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
    // Gives the machine's drawn frames a picture buffer for raw screenshots and, with
    // `take_debug_port`, takes the debug ports' text from now on (a front end whose own window
    // shows that text passes false, and `debug_output` says so). The machine must be held.
    explicit Controller(ControlHost& host, bool take_debug_port = true);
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
    bool debug_port_ = true;
};

// ---- Debug adapter ----------------------------------------------------------------------------

// Base64 as the protocol's memory requests carry bytes; decoding gives none for bad text.
std::string base64_encode(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

// The protocol's framing: "Content-Length: N", an empty line, N bytes of JSON. Bytes go in as
// they arrive; whole message bodies come out.
class DapFrames {
public:
    // The largest body taken; a larger one is skipped.
    static constexpr size_t largest_message = 16 * 1024 * 1024;
    void feed(const char* data, size_t size);
    // 1: `body` is the next message; 0: no whole message yet; -1: a frame was bad and skipped
    // (`problem` says how).
    int next(std::string& body, std::string& problem);

private:
    std::string buffer_;
    size_t skip_ = 0;  // bytes of a refused message still to drop
};

class DapSession {
public:
    // Hands one message body (a JSON text) to the transport.
    using send_fn = void (*)(const std::string& body, void* context);
    // `defaults` are the command line's firmware options, used where `launch` names none.
    DapSession(send_fn send, void* context, common_options defaults);
    ~DapSession();
    DapSession(const DapSession&) = delete;
    DapSession& operator=(const DapSession&) = delete;

    // One message body from the client; bad JSON gets an output event and changes nothing.
    void handle_body(std::string_view body);
    void handle(const nlohmann::json& message);
    // The program runs (after continue, or configurationDone without stopOnEntry).
    bool running() const { return running_; }
    // Runs one frame of a running program and sends its output and any stop.
    void run_frame();
    // The client ended the session (disconnect or terminate); the transport may close.
    bool finished() const { return finished_; }
    // The client's input ended without a disconnect: the session ends.
    void end_of_input();
    // Tells the client of a problem of the transport (an output event).
    void note(const std::string& text);
    // A front end whose machine runs already (the desktop) takes `attach` requests over its
    // `host` instead of launches; the machine must be held whenever the session is called.
    void allow_attach(ControlHost& host) { attach_host_ = &host; }

private:
    struct Mark;  // a breakpoint as the client set it
    void respond(const nlohmann::json& request, bool success, nlohmann::json body = {},
                 const std::string& message = {});
    void event(const std::string& name, nlohmann::json body = nlohmann::json::object());
    void stopped(const std::string& reason, nlohmann::json extra = nlohmann::json::object());
    void send_output();
    nlohmann::json request_body(const nlohmann::json& request);
    void launch(const nlohmann::json& request);
    void set_marks(const nlohmann::json& request, int kind);
    void apply_marks();
    void apply_watches();
    nlohmann::json data_breakpoint_info(const nlohmann::json& request);
    void set_data_marks(const nlohmann::json& request);
    // Marks the debugger's lists and call stack as in use by the session, and gives them back:
    // the session's own entries go, the user's stay.
    void take_core();
    void release_core();
    nlohmann::json stack_trace();
    nlohmann::json variables(int64_t reference);
    void set_variable(const nlohmann::json& request);
    void step(const std::string& command, bool by_instruction);
    void end(bool by_client);
    nlohmann::json source_of(const std::string& file) const;
    uint16_t memory_reference(const nlohmann::json& arguments) const;

    send_fn send_;
    void* context_;
    common_options defaults_;
    int64_t seq_ = 1;
    std::unique_ptr<HeadlessHost> screen_;
    std::unique_ptr<HeadlessControlHost> host_;
    ControlHost* attach_host_ = nullptr;
    ControlHost* run_host_ = nullptr;  // the frames of the session's machine
    std::unique_ptr<Controller> controller_;
    std::vector<Mark> marks_;
    std::map<std::string, std::string> client_paths_;  // a file name, as the client spells it
    bool stop_on_entry_ = false;
    bool running_ = false;
    bool finished_ = false;
    bool terminated_ = false;
    bool core_taken_ = false;
    bool tracking_was_on_ = false;
    int next_mark_id_ = 1;
};

}  // namespace kelvo
