// Bank switching in slot 1: which segment of a MegaROM image each 8 KB page shows, the writes
// that change it, and the Konami SCC's sound window over 0x9800-0x9FFF.
//
// A switched page is entered with `read_only` = `page_mapper`, so reads are plain loads from the
// image and only writes reach `cartridge_write`. A switch rewrites slot 1's table entry and, when
// slot 1 is selected for that window, the processor's current entry, so it shows at once.
#include <cstring>

#include "memory/mapper.h"
#include "memory/scc.h"

namespace kelvo {

CartridgeState cartridge{};

namespace {

constexpr size_t segment_size = 8192;

uint8_t* mapped_image = nullptr;
size_t segments_8k = 0;   // whole 8 KB segments of the file
size_t segments_16k = 0;  // 16 KB segments, the last one possibly padded

// Page 4 while the SCC is visible: the selected segment's first 6 KB, then the chip's window
// as the processor reads it (the register block repeated every 0x100 bytes).
alignas(64) uint8_t scc_page[segment_size];
constexpr uint16_t scc_window_offset = 0x1800;

bool scc_visible() {
    return cartridge.type == mapper_type::konami_scc && (cartridge.bank[2] & 0x3F) == 0x3F;
}

// The 8 KB segment page p (2-5) shows.
uint8_t* segment_for_page(int p) {
    const CartridgeState& c = cartridge;
    size_t segment = 0;
    switch (c.type) {
        case mapper_type::ascii16: {
            const size_t s16 = c.bank[(p - 2) / 2] % segments_16k;
            return mapped_image + (2 * s16 + (p & 1)) * segment_size;
        }
        case mapper_type::konami: segment = p == 2 ? 0 : c.bank[p - 2]; break;
        default: segment = c.bank[p - 2]; break;
    }
    return mapped_image + (segment % segments_8k) * segment_size;
}

void refresh_scc_page() {
    std::memcpy(scc_page, segment_for_page(4), scc_window_offset);
    for (uint16_t offset = 0; offset < segment_size - scc_window_offset; ++offset)
        scc_page[scc_window_offset + offset] = scc_read(cartridge.scc, offset);
}

void map_page(int p) {
    uint8_t* data = segment_for_page(p);
    if (p == 4 && scc_visible()) {
        refresh_scc_page();
        data = scc_page;
    }
    slot_table[1][p] = {data, page_mapper};
    if (((slot_state.primary_slot_register >> (p & ~1)) & 3) == 1)
        current_pages[p] = slot_table[1][p];
}

void map_all_pages() {
    for (int p = 2; p < 6; ++p) map_page(p);
}

void set_bank(int bank, uint8_t value) {
    cartridge.bank[bank] = value;
    if (cartridge.type == mapper_type::ascii16) {
        map_page(2 + 2 * bank);
        map_page(3 + 2 * bank);
    } else {
        map_page(2 + bank);
    }
}

void write_scc(uint16_t address, uint8_t value) {
    const uint16_t offset = address & 0x7FF;
    scc_write(cartridge.scc, offset, value);
    // Waveform bytes read back, in every repeat of the register block.
    const unsigned r = offset & 0xFF;
    if (r < 0x80)
        for (unsigned repeat = 0; repeat < 8; ++repeat)
            scc_page[scc_window_offset + repeat * 0x100 + r] = value;
}

}  // namespace

const char* mapper_display_name(mapper_type type) {
    switch (type) {
        case mapper_type::plain: return "Plain";
        case mapper_type::ascii8: return "ASCII 8K";
        case mapper_type::ascii16: return "ASCII 16K";
        case mapper_type::konami: return "Konami";
        case mapper_type::konami_scc: return "Konami SCC";
    }
    return "";
}

CartridgeState cartridge_power_on(mapper_type type) {
    CartridgeState state{};
    state.type = type;
    if (type == mapper_type::konami || type == mapper_type::konami_scc)
        for (uint8_t i = 0; i < 4; ++i) state.bank[i] = i;
    return state;
}

void attach_mapper(uint8_t* image, size_t size, mapper_type type) {
    mapped_image = image;
    segments_8k = size / segment_size;
    segments_16k = (size + 2 * segment_size - 1) / (2 * segment_size);
    cartridge = cartridge_power_on(type);
    map_all_pages();
}

void restore_cartridge_state(const CartridgeState& state) {
    cartridge = state;
    if (mapped_image) map_all_pages();
}

bool is_scc_page(const uint8_t* page) { return page == scc_page; }

void detach_mapper() {
    mapped_image = nullptr;
    segments_8k = segments_16k = 0;
    cartridge = cartridge_power_on(mapper_type::plain);
}

void cartridge_write(uint16_t address, uint8_t value) {
    switch (cartridge.type) {
        case mapper_type::plain: break;
        case mapper_type::ascii8:
            if (address >= 0x6000 && address < 0x8000) set_bank((address >> 11) & 3, value);
            break;
        case mapper_type::ascii16:
            if ((address & 0xF800) == 0x6000) set_bank(0, value);
            else if ((address & 0xF800) == 0x7000) set_bank(1, value);
            break;
        case mapper_type::konami:
            if (address >= 0x6000 && address < 0xC000) set_bank((address >> 13) - 2, value);
            break;
        case mapper_type::konami_scc:
            if ((address & 0x1800) == 0x1000 && address >= 0x5000 && address < 0xC000)
                set_bank((address >> 13) - 2, value);
            else if ((address & 0xF800) == 0x9800 && scc_visible()) write_scc(address, value);
            break;
    }
}

void reset_slots() {
    if (mapped_image) {
        cartridge = cartridge_power_on(cartridge.type);
        map_all_pages();
    }
    select_slots(0);
}

}  // namespace kelvo
