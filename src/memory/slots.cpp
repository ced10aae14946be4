/*
 * Maps the processor's 64 KB as eight 8 KB pages drawn from four slots: slot_table holds each
 * slot's eight page entries, and select_slots copies the chosen slot's pair for each 16 KB window
 * into current_pages. reset_slot_state points every entry at the 0xFF page, so it must run before
 * slots are filled.
 */
#include <cstring>

#include "memory/memory.h"

namespace kelvo {

alignas(64) uint8_t ram[65536];
alignas(64) uint8_t main_rom[32768];
alignas(64) uint8_t disk_rom[16384];
alignas(64) uint8_t empty_page[8192];

page_entry slot_table[4][8];
page_entry current_pages[8];
SlotState slot_state;

void select_slots(uint8_t value) {
    slot_state.primary_slot_register = value;
    for (int window = 0; window < 4; ++window) {
        // Two bits per window, lowest window first: value 0xE4 (11 10 01 00) puts window 0 on slot
        // 0, window 1 on slot 1, window 2 on slot 2 and window 3 on slot 3.
        const int slot = (value >> (2 * window)) & 3;
        current_pages[2 * window] = slot_table[slot][2 * window];
        current_pages[2 * window + 1] = slot_table[slot][2 * window + 1];
    }
}

uint8_t read_slot_register() { return slot_state.primary_slot_register; }

void fill_slot_with_ram(int slot, uint8_t* memory) {
    for (int page = 0; page < 8; ++page) slot_table[slot][page] = {memory + page * 8192, 0};
}

void reset_slot_state() {
    // Nothing drives the data bus where no memory answers, and the pull-ups make it read 0xFF.
    std::memset(empty_page, 0xFF, sizeof(empty_page));
    for (auto& slot : slot_table)
        for (auto& entry : slot) entry = {empty_page, 1};
    for (auto& entry : current_pages) entry = {empty_page, 1};
    slot_state = SlotState{};
}

}  // namespace kelvo
