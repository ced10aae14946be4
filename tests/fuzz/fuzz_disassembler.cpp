// The disassembler on arbitrary memory: every line at every start, including the wrap at
// 0xFFFF, reads only through the page map, changes nothing and stays within its tables.
// Input: the start address, then memory from there on (wrapping); the rest is zero.
#include <cstring>

#include "debugger/debugger.h"
#include "fuzz_support.h"

namespace {

using namespace kelvo;
using kelvo_fuzz::require;

uint8_t memory_before[sizeof(ram)];

// A line is "AAAA  bb bb ...  text" in printable ASCII for one to four bytes, or "NULL xx" for
// an unknown prefixed opcode, which does not advance.
void check_line(uint16_t at, const DisassembledLine& line) {
    const uint16_t length = static_cast<uint16_t>(line.next_address - at);
    require(length <= 4, "an instruction longer than four bytes");
    for (char c : line.text) require(c >= 0x20 && c < 0x7F, "a line with an unprintable character");
    if (length == 0) {
        require(line.text.rfind("NULL ", 0) == 0 && line.text.size() == 7,
                "a line that does not advance");
        return;
    }
    char address[8];
    std::snprintf(address, sizeof(address), "%04X  ", at);
    require(line.text.rfind(address, 0) == 0, "a line that does not start with its address");
    require(line.text.size() > 6 + 11 + 2 && line.text.size() <= 64, "a line without its mnemonic");
    for (int i = 0; i < length; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02X", read_byte(static_cast<uint16_t>(at + i)));
        require(line.text.compare(6 + 3 * i, 2, byte) == 0, "a line that shows other bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::input_reader in(data, size);
    static bool mapped = false;
    if (!mapped) {
        reset_slot_state();
        fill_slot_with_ram(0, ram);
        select_slots(0);
        mapped = true;
    }
    const uint16_t start = in.word();
    std::memset(ram, 0, sizeof(ram));
    for (size_t i = 0; !in.empty() && i < sizeof(ram); ++i)
        ram[static_cast<uint16_t>(start + i)] = in.byte();
    std::memcpy(memory_before, ram, sizeof(ram));

    disassembly_start = start;
    const Listing listing = disassembly_listing();
    uint16_t at = start;
    for (int k = 0; k < listing_line_count; ++k) {
        const DisassembledLine line = disassemble_at(at);
        require(line.text == listing[k], "the listing differs from its lines");
        check_line(at, line);
        if (k == 0) require(next_line_address == line.next_address, "next line address");
        at = line.next_address;
    }
    for (uint32_t a = start; a < static_cast<uint32_t>(start) + 64; ++a)
        check_line(static_cast<uint16_t>(a), disassemble_at(a + (a & 1) * 0x10000u));
    require(std::memcmp(memory_before, ram, sizeof(ram)) == 0, "disassembling changed memory");
    return 0;
}
