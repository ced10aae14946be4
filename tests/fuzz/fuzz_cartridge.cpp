// Cartridge images of any size and content: the size checks, the placement, and a few frames
// run from whatever got placed.
#include "fuzz_support.h"
#include "memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::fresh_machine();
    const kelvo::cartridge_load_result result = kelvo::load_cartridge_bytes(data, size);
    if (result.ok) {
        for (int i = 0; i < 3; ++i) kelvo::timer_tick();
    } else if (kelvo::cartridge_size() != 0) {
        __builtin_trap();  // a refused image must not be inserted
    }
    return 0;
}
