// Cartridge images of any size and content: the size checks, the placement, and a few frames
// run from whatever got placed.
// Input: 1 byte of set-up, then the image. Set-up bit 0 inserts a cartridge of our own first
// (a refused image must leave it in); bit 1 starts the image at its INIT address with slot 1
// selected instead of booting the firmware.
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace kelvo;

// 16 KB at 0x4000 whose INIT loops on a VDP write.
const std::vector<uint8_t>& first_cartridge() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> rom(16384, 0);
        const uint8_t header[] = {'A', 'B', 0x10, 0x40};
        const uint8_t code[] = {0xD3, 0x98, 0x18, 0xFC};  // OUT (98h),A; JR back
        std::memcpy(rom.data(), header, sizeof(header));
        std::memcpy(rom.data() + 0x10, code, sizeof(code));
        return rom;
    }();
    return image;
}

struct slot_snapshot {
    page_entry pages[8];
    size_t size;
    uint8_t bytes[8][8192];
};

void take(slot_snapshot& s) {
    std::memcpy(s.pages, slot_table[1], sizeof(s.pages));
    s.size = cartridge_size();
    for (int p = 0; p < 8; ++p) std::memcpy(s.bytes[p], slot_table[1][p].data, 8192);
}

bool same(const slot_snapshot& s) {
    if (std::memcmp(s.pages, slot_table[1], sizeof(s.pages)) != 0 || s.size != cartridge_size())
        return false;
    for (int p = 0; p < 8; ++p)
        if (std::memcmp(s.bytes[p], slot_table[1][p].data, 8192) != 0) return false;
    return true;
}

// The lowest and highest address slot 1's pages point into, as one buffer for check_machine.
void cartridge_extent(const uint8_t*& low, size_t& size) {
    const uint8_t* lo = nullptr;
    const uint8_t* hi = nullptr;
    for (const page_entry& e : slot_table[1]) {
        if (e.data == empty_page) continue;
        if (!lo || e.data < lo) lo = e.data;
        if (!hi || e.data + 8192 > hi) hi = e.data + 8192;
    }
    low = lo;
    size = lo ? static_cast<size_t>(hi - lo) : 0;
}

slot_snapshot before, after;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kelvo_fuzz::fresh_machine();
    reset_cartridge_state();
    const uint8_t setup = data[0];
    const uint8_t* image = data + 1;
    const size_t image_size = size - 1;
    if (setup & 1) {
        const std::vector<uint8_t>& first = first_cartridge();
        kelvo_fuzz::require(load_cartridge_bytes(first.data(), first.size()).ok,
                            "our own cartridge refused");
    }
    take(before);
    CpuState cpu_before;
    std::memcpy(&cpu_before, &cpu_state, sizeof(cpu_state));

    const cartridge_load_result result = load_cartridge_bytes(image, image_size);
    const bool acceptable = image_size != 0 && image_size % 8192 == 0 && image_size <= 32768;
    kelvo_fuzz::require(result.ok == acceptable, "size check disagrees with the accepted sizes");
    if (!result.ok) {
        kelvo_fuzz::require(same(before), "a refused image changed slot 1");
        kelvo_fuzz::require(std::memcmp(&cpu_before, &cpu_state, sizeof(cpu_state)) == 0,
                            "a refused image changed the processor");
        kelvo_fuzz::require(!result.message.empty(), "a refused image without a message");
        return 0;
    }
    kelvo_fuzz::require(cartridge_size() == image_size, "wrong cartridge size recorded");
    for (const page_entry& e : slot_table[1])
        kelvo_fuzz::require(e.read_only != 0, "a cartridge page is writable");
    for (int p = 0; p < 4; ++p)
        kelvo_fuzz::require(slot_table[0][p].data != empty_page, "slot 0 lost the firmware");

    if (setup & 2) {
        // Slot 1 at 0x4000-0xBFFF, RAM of slot 2 above, the firmware below; enter INIT.
        select_slots(0x94);
        cpu_state.pc = static_cast<uint16_t>(image[2] | (image[3] << 8));
        cpu_state.sp = 0xF380;
    }
    take(before);
    for (int i = 0; i < 3; ++i) timer_tick();
    take(after);
    kelvo_fuzz::require(std::memcmp(before.bytes, after.bytes, sizeof(before.bytes)) == 0,
                        "the processor wrote into the cartridge");
    const uint8_t* low;
    size_t extent;
    cartridge_extent(low, extent);
    kelvo_fuzz::check_machine(low, extent);
    return 0;
}
