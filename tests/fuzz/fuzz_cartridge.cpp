// Cartridge images of any size, content and type: the size checks, the placement, bank writes
// anywhere in slot 1, and a few frames run from whatever got placed.
// Input: 1 byte of set-up, then (bit 2 clear) the image itself, or (bit 2 set) a segment count
// byte (1-256 segments of 8 KB, so up to 2 MB), a count of bank writes, 3 bytes per write
// (address, value), and bytes repeated to fill the image. Set-up bit 0 inserts a cartridge of
// our own first (a refused image must leave it in); bit 1 starts the image at its INIT address
// with slot 1 selected instead of booting the firmware; bits 3-5 name the type (0 and 6-7 let
// the loader guess; 1-5 plain, ASCII 8K, ASCII 16K, Konami, Konami SCC).
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace kelvo;

// 16 KB at 0x4000 whose INIT loops on a VDP write.
const std::vector<uint8_t>& first_cartridge() {
    // clang-format off
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> rom(16384, 0);
        const uint8_t header[] = {'A', 'B', 0x10, 0x40};
        const uint8_t code[] = {0xD3, 0x98, 0x18, 0xFC};  // OUT (98h),A; JR back
        std::memcpy(rom.data(), header, sizeof(header));
        std::memcpy(rom.data() + 0x10, code, sizeof(code));
        return rom;
    }();
    // clang-format on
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

// Every page of slot 1 is absent memory or the cartridge's, and none is writable.
void check_slot_1() {
    for (const page_entry& e : slot_table[1]) {
        kelvo_fuzz::require(e.read_only != page_writable, "a cartridge page is writable");
        kelvo_fuzz::require(e.data == empty_page || cartridge_owns(e.data),
                            "a slot 1 page points outside the cartridge");
    }
}

slot_snapshot before;
std::vector<uint8_t> image;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kelvo_fuzz::fresh_machine();
    reset_cartridge_state();
    kelvo_fuzz::input_reader in(data, size);
    const uint8_t setup = in.byte();
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    if (setup & 4) {
        const size_t segments = size_t{in.byte()} + 1;
        const uint8_t count = in.byte();
        for (int i = 0; i < count; ++i) {
            const uint16_t address = in.word();
            writes.emplace_back(address, in.byte());
        }
        image.assign(segments * 8192, 0);
        if (in.rest_size() > 0)
            for (size_t i = 0; i < image.size(); ++i) image[i] = in.rest()[i % in.rest_size()];
    } else {
        image.assign(in.rest(), in.rest() + in.rest_size());
    }
    const int type_bits = (setup >> 3) & 7;
    std::optional<mapper_type> type;
    if (type_bits >= 1 && type_bits <= 5) type = static_cast<mapper_type>(type_bits - 1);

    if (setup & 1) {
        const std::vector<uint8_t>& first = first_cartridge();
        kelvo_fuzz::require(load_cartridge_bytes(first.data(), first.size()).ok,
                            "our own cartridge refused");
    }
    take(before);
    CpuState cpu_before;
    std::memcpy(&cpu_before, &cpu_state, sizeof(cpu_state));

    const cartridge_load_result result = load_cartridge_bytes(image.data(), image.size(), type);
    const bool plain =
        type ? *type == mapper_type::plain
             : !image.empty() && detect_mapper(image.data(), image.size()) == mapper_type::plain;
    const bool acceptable = !image.empty() && image.size() % 8192 == 0 &&
                            image.size() <= largest_cartridge && !(plain && image.size() > 65536);
    kelvo_fuzz::require(result.ok == acceptable, "size check disagrees with the accepted sizes");
    if (!result.ok) {
        kelvo_fuzz::require(same(before), "a refused image changed slot 1");
        kelvo_fuzz::require(std::memcmp(&cpu_before, &cpu_state, sizeof(cpu_state)) == 0,
                            "a refused image changed the processor");
        kelvo_fuzz::require(!result.message.empty(), "a refused image without a message");
        return 0;
    }
    kelvo_fuzz::require(cartridge_size() == image.size(), "wrong cartridge size recorded");
    check_slot_1();
    for (int p = 0; p < 4; ++p)
        kelvo_fuzz::require(slot_table[0][p].data != empty_page, "slot 0 lost the firmware");

    // Bank writes anywhere while slot 1 fills the address space.
    select_slots(0x55);
    for (const auto& [address, value] : writes) {
        write_byte(address, value);
        check_slot_1();
        kelvo_fuzz::check_machine();
    }
    int16_t samples[scc_samples_per_frame];
    scc_render(samples, scc_samples_per_frame);
    for (int16_t s : samples)
        kelvo_fuzz::require(s >= -scc_peak && s <= scc_peak, "an SCC sample beyond its peak");

    select_slots(0);
    if (setup & 2) {
        // Slot 1 at 0x4000-0xBFFF, RAM of slot 2 above, the firmware below; enter INIT.
        select_slots(0x94);
        cpu_state.pc = static_cast<uint16_t>(image[2] | (image[3] << 8));
        cpu_state.sp = 0xF380;
    }
    for (int i = 0; i < 3; ++i) timer_tick();
    const std::span<const uint8_t> kept = cartridge_bytes();
    kelvo_fuzz::require(
        kept.size() >= image.size() && std::memcmp(kept.data(), image.data(), image.size()) == 0,
        "the processor wrote into the cartridge");
    for (size_t i = image.size(); i < kept.size(); ++i)
        kelvo_fuzz::require(kept[i] == 0xFF, "the padding changed");
    check_slot_1();
    kelvo_fuzz::check_machine();
    return 0;
}
