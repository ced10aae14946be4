// Save states of any content: a file is refused without a change to the machine, or loaded into
// a machine that then runs a frame within its memory.
// Input: 1 byte of set-up, then (bit 0 set) a whole state file, or (bit 0 clear) the chunks
// themselves, which the target wraps in a valid header and compression so that the fuzzer
// reaches the checks of every record.
#include <vector>

#include <zstd.h>

#include "fuzz_support.h"
#include "machine/machine.h"

namespace {

using namespace kelvo;

std::vector<uint8_t> wrapped(const uint8_t* body, size_t size) {
    std::vector<uint8_t> file = {'K', 'E', 'L', 'V', 'O', 'S', 'T', 'A', 1, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
    const size_t header = file.size();
    file.resize(header + ZSTD_compressBound(size));
    const size_t packed = ZSTD_compress(file.data() + header, file.size() - header, body, size, 1);
    if (ZSTD_isError(packed)) kelvo_fuzz::fail("compressing the input");
    file.resize(header + packed);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kelvo_fuzz::fresh_machine();
    for (int i = 0; i < 2; ++i) timer_tick();
    const std::vector<uint8_t> file =
        (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size) : wrapped(data + 1, size - 1);
    const std::vector<uint8_t> before = save_machine_state();
    const state_result loaded = load_machine_state(file, "fuzz.kst");
    if (!loaded.ok) {
        kelvo_fuzz::require(!loaded.message.empty(), "a refusal without a reason");
        kelvo_fuzz::require(save_machine_state() == before, "a refused state changed the machine");
        return 0;
    }
    kelvo_fuzz::check_machine();
    timer_tick();
    kelvo_fuzz::check_machine();
    return 0;
}
