// Input recordings of any content: a recording is refused without a change to the machine, or
// replayed frame by frame into a machine that stays within its memory.
// Input: 1 byte of set-up, then (bit 0 set) a whole recording file, or (bit 0 clear) the events
// themselves, which the target puts after a valid start state and end count so that the fuzzer
// reaches the event reader.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "machine/machine.h"

namespace {

using namespace kelvo;

// At most this many frames are replayed per input, so that a long recording stays cheap.
constexpr int most_frames = 8;

std::vector<uint8_t> wrapped(const uint8_t* events, size_t size) {
    chunk_file file;
    file.major = recording_format_major;
    file.minor = recording_format_minor;
    file.chunks.push_back({{'S', 'T', 'A', 'T'}, save_machine_state()});
    file.chunks.push_back({{'E', 'V', 'N', 'T'}, {events, events + size}});
    chunk_writer end;
    end.put(uint32_t{most_frames});
    file.chunks.push_back({{'E', 'N', 'D', ' '}, end.data});
    return write_chunk_file("KELVOREC", file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kelvo_fuzz::fresh_machine();
    const std::vector<uint8_t> file =
        (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size) : wrapped(data + 1, size - 1);
    const std::vector<uint8_t> before = save_machine_state();
    InputPlayer player;
    const state_result started = player.start(file, "fuzz.kir");
    if (!started.ok) {
        kelvo_fuzz::require(!started.message.empty(), "a refusal without a reason");
        kelvo_fuzz::require(save_machine_state() == before,
                            "a refused recording changed the machine");
        return 0;
    }
    frame_input_tap = &player;
    for (int i = 0; i < std::min(player.length(), most_frames) && player.problem().empty(); ++i) {
        timer_tick();
        kelvo_fuzz::check_machine();
        kelvo_fuzz::require(valid_slice_length(cpu_state.slice_length),
                            "a replay set a clock no machine runs with");
    }
    frame_input_tap = nullptr;
    return 0;
}
