// The tool channels' input of any content: the debug adapter's framing gives the same messages
// however the bytes are split, and every line of the control channel gets one JSON answer with
// its "ok" and "id", the machine staying within its memory.
// Input: 1 byte of set-up (the size of the framing's chunks), then the bytes; the same bytes are
// also taken as control lines. Commands that write files are left out (they would write where the
// input says), and loads (a folder named would be mounted whole); frames "run" asks for are not
// run and long runs are left out, so that no input takes long.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/control.h"
#include "fuzz_support.h"

namespace {

using nlohmann::json;

// A front end whose frames do not run: the requests themselves are what is under test.
class StillHost : public kelvo::ControlHost {
public:
    void set_inputs(const std::vector<uint8_t>&, const uint8_t[2]) override {}
    bool run_frame() override { return true; }
    bool write_screenshot(const std::string&, std::string& error) override {
        error = "no picture";
        return false;
    }
};

struct Frame {
    int result;
    std::string text;
    bool operator==(const Frame&) const = default;
};

std::vector<Frame> frames_of(const uint8_t* data, size_t size, size_t chunk) {
    kelvo::DapFrames frames;
    std::vector<Frame> out;
    for (size_t at = 0; at < size; at += chunk) {
        frames.feed(reinterpret_cast<const char*>(data) + at, std::min(chunk, size - at));
        std::string body, problem;
        int result;
        while ((result = frames.next(body, problem)) != 0) {
            kelvo_fuzz::require(
                result > 0 ? body.size() <= kelvo::DapFrames::largest_message : !problem.empty(),
                "a message too large, or a problem without a reason");
            out.push_back({result, result > 0 ? body : problem});
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::input_reader in(data, size);
    const size_t chunk = 1 + in.byte() % 64;
    const uint8_t* bytes = in.rest();
    const size_t length = in.rest_size();
    kelvo_fuzz::require(frames_of(bytes, length, chunk) == frames_of(bytes, length, length + 1),
                        "the framing depends on how the bytes arrive");

    kelvo_fuzz::fresh_machine();
    StillHost host;
    kelvo::Controller controller(host);
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    size_t start = 0;
    while (start <= text.size() && !controller.finished()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const json request = json::parse(line, nullptr, false);
        if (request.is_object() && request.contains("cmd") && request["cmd"].is_string()) {
            const std::string command = request["cmd"].get<std::string>();
            if (command == "save_state" || command == "screenshot" || command == "load") continue;
            if (command == "run" && request.contains("frames") &&
                !(request["frames"].is_number_integer() &&
                  request["frames"].get<int64_t>() < 10000))
                continue;
        }
        const json answer = json::parse(controller.answer_line(line), nullptr, false);
        kelvo_fuzz::require(answer.is_object() && answer.contains("ok") && answer.contains("id"),
                            "an answer without ok and id");
        kelvo_fuzz::require(answer["ok"] == true || answer.contains("error"),
                            "a refusal without a reason");
    }
    kelvo_fuzz::check_machine();
    kelvo::clear_breakpoints();
    return 0;
}
