// The disassembler on arbitrary memory: every line at every start, including the wrap at
// 0xFFFF, reads only through the page map and stays within its tables.
#include <cstring>

#include "debugger/debugger.h"
#include "fuzz_support.h"
#include "memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::input_reader in(data, size);
    static bool mapped = false;
    if (!mapped) {
        kelvo::reset_slot_state();
        for (int p = 0; p < 8; ++p) kelvo::slot_table[0][p] = {kelvo::ram + p * 8192, 0};
        kelvo::select_slots(0);
        mapped = true;
    }
    const uint16_t start = in.word();
    std::memset(kelvo::ram, 0, sizeof(kelvo::ram));
    // The input lands at the start address and wraps round the end of memory.
    for (size_t i = 0; !in.empty() && i < sizeof(kelvo::ram); ++i)
        kelvo::ram[static_cast<uint16_t>(start + i)] = in.byte();
    kelvo::disassembly_start = start;
    const kelvo::Listing listing = kelvo::disassembly_listing();
    for (const std::string& line : listing)
        if (line.size() > 64) __builtin_trap();
    for (uint32_t a = start; a < static_cast<uint32_t>(start) + 64; ++a) kelvo::disassemble_at(a);
    return 0;
}
