// The MSX primary slots and the processor's page map, plus cartridge placement.
//
// Four primary slots, each 8 pages of 8 KB, and the register at port 0xA8 that picks one slot for
// each 16 KB window. Every processor access goes through `current_pages`, a copy of the selected
// entries made by `select_slots`, so an access is one shift, one mask and one load.
// Not emulated: secondary (expanded) slots, memory mappers, bank-switching cartridges.
//
// Use: fill `slot_table`, then `select_slots` (the reset does it) to make a change visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo {

// 8 KB of host memory seen by the processor; writes are dropped when `read_only` is non-zero.
struct page_entry {
    uint8_t* data;
    uint32_t read_only;
};

// [slot][page]: what page p of the address space shows while slot s is selected for its window.
extern page_entry slot_table[4][8];
// The processor's present view, copied from `slot_table` by `select_slots`.
extern page_entry current_pages[8];
// The slot selection; a value-initialised record is the power-on state. `current_pages` and
// `slot_table` follow from it and from what is inserted.
struct SlotState {
    // The last byte written to port 0xA8.
    uint8_t primary_slot_register = 0;

    bool operator==(const SlotState&) const = default;
};

extern SlotState slot_state;

// OUT handler of port 0xA8: stores the value and copies the selected entries into `current_pages`.
void select_slots(uint8_t value);
// IN handler of port 0xA8: the last byte written, all eight bits.
uint8_t read_slot_register();

// Byte at a processor address as the processor sees it now; no side effects.
inline uint8_t read_byte(uint16_t address) {
    return current_pages[address >> 13].data[address & 0x1FFF];
}

// Stores a byte unless the page is read-only (ROM or absent memory).
inline void write_byte(uint16_t address, uint8_t value) {
    const page_entry& entry = current_pages[address >> 13];
    if (!entry.read_only) entry.data[address & 0x1FFF] = value;
}

// Little-endian word; the second byte wraps from 0xFFFF to 0x0000.
inline uint16_t read_word(uint16_t address) {
    return static_cast<uint16_t>(read_byte(address) |
                                 (read_byte(static_cast<uint16_t>(address + 1)) << 8));
}

// Low byte at `address`, then high byte at `address + 1` (wrapping).
inline void write_word(uint16_t address, uint16_t value) {
    write_byte(address, static_cast<uint8_t>(value));
    write_byte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

// `read_byte` of any integer address taken modulo 0x10000 (for the disassembler and debugger).
inline uint8_t peek_byte(uint32_t address) { return read_byte(static_cast<uint16_t>(address)); }

// Points all eight pages of `slot` at the 64 KB `memory`, writable: the flat machine that tools
// and tests run programs on. Like any table change, seen after the next `select_slots`.
void fill_slot_with_ram(int slot, uint8_t* memory);

// Fills `empty_page` with 0xFF and puts every slot entry back to it, read-only, and the register
// to 0 (program start).
void reset_slot_state();

// ---- Cartridges ---------------------------------------------------------------------------

// Enters an accepted image (8, 16, 24 or 32 KB) into slot 1 by its size and header; writes only
// slot 1's entries. The image must stay alive while slot 1 points into it.
void place_cartridge(uint8_t* image, size_t size);

// Outcome of a checked cartridge load. On failure nothing in the machine has changed.
struct cartridge_load_result {
    bool ok;
    std::string message;  // for the user when !ok; "Not a valid ROM file" for a wrong size
};

// Reads the file, checks its size, then (only when it is acceptable) releases the previous
// cartridge, places the new one and resets the processor. Call while the machine is paused.
cartridge_load_result load_cartridge_file(const std::string& path);

// The same from bytes already in memory (used by the file path, tests and fuzzers).
cartridge_load_result load_cartridge_bytes(const uint8_t* data, size_t size);

// Whether a cartridge is inserted, and its size in bytes (0 when none).
size_t cartridge_size();

// Removes the cartridge and empties slot 1 (program-start state; used by tests).
void reset_cartridge_state();

}  // namespace kelvo
