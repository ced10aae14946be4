// Where a cartridge image lands in slot 1, decided by its size and header alone.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"

namespace kelvo {
namespace {

// Case tables put x where a slot page must still hold the marker page after placement.
constexpr int x = -1;  // a slot page the placement leaves as it was

// An image whose 8 KB pages are told apart by their filler, with the header fields set.
std::vector<uint8_t> make_image(size_t size, uint16_t init, uint16_t text) {
    std::vector<uint8_t> image(size);
    // Each byte gets 0x10 plus the index of its 8 KB page, so page 0 reads 0x10 and page 1 reads
    // 0x11. For example, byte 20000 is in page 2 and holds 0x12.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(0x10 + i / 8192);
    // INIT goes in bytes 2 and 3 and TEXT in bytes 8 and 9, low byte first, overwriting the
    // filler. This needs a size of at least 10.
    image[2] = static_cast<uint8_t>(init);
    image[3] = static_cast<uint8_t>(init >> 8);
    image[8] = static_cast<uint8_t>(text);
    image[9] = static_cast<uint8_t>(text >> 8);
    return image;
}

TEST(CartridgePlacement, FollowsTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        size_t size;
        uint16_t init;
        uint16_t text;
        std::array<int, 8> pages;  // image page shown at each slot page, or x
    };
    // A usable INIT places the image from the 16 KB boundary at or below it and cuts it off at
    // 0xFFFF. For INIT 0xBF00, 0xBF00 / 0x4000 is 2, so the image starts at slot page 4. For a 24
    // KB image with INIT 0xC000, only pages 6 and 7 remain. Failing that, TEXT puts the first 16
    // KB at 0x8000. Failing both, the first 16 KB is repeated over all four 16 KB pages.
    const Case cases[] = {
        {"8 KB is mirrored whatever the header", 8192, 0x4010, 0x8000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"8 KB without a header", 8192, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"16 KB, INIT 0x4010", 16384, 0x4010, 0, {x, x, 0, 1, x, x, x, x}},
        {"32 KB, INIT 0x4010", 32768, 0x4010, 0, {x, x, 0, 1, 2, 3, x, x}},
        {"32 KB, INIT 0x8010", 32768, 0x8010, 0, {x, x, x, x, 0, 1, 2, 3}},
        {"24 KB, INIT 0xC000: last 8 KB dropped", 24576, 0xC000, 0, {x, x, x, x, x, x, 0, 1}},
        {"32 KB, INIT 0xFFFF", 32768, 0xFFFF, 0, {x, x, x, x, x, x, 0, 1}},
        {"24 KB, INIT 0x0100 starts at page 0", 24576, 0x0100, 0, {0, 1, 2, x, x, x, x, x}},
        {"16 KB, INIT 0x3FFF", 16384, 0x3FFF, 0, {0, 1, x, x, x, x, x, x}},
        {"16 KB, INIT 0x7FFF", 16384, 0x7FFF, 0, {x, x, 0, 1, x, x, x, x}},
        {"16 KB, INIT 0xBF00", 16384, 0xBF00, 0, {x, x, x, x, 0, 1, x, x}},
        {"INIT wins over TEXT", 16384, 0x4010, 0x8010, {x, x, 0, 1, x, x, x, x}},
        {"16 KB, TEXT 0x8010", 16384, 0x0000, 0x8010, {x, x, x, x, 0, 1, x, x}},
        {"32 KB, TEXT: first 16 KB only", 32768, 0x0000, 0x8010, {x, x, x, x, 0, 1, x, x}},
        {"TEXT with only its low byte set", 16384, 0x0000, 0x0001, {x, x, x, x, 0, 1, x, x}},
        {"INIT 0x0050 counts as none, TEXT set", 16384, 0x0050, 0x8010, {x, x, x, x, 0, 1, x, x}},
        {"INIT 0x0050 counts as none, no TEXT", 16384, 0x0050, 0, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"32 KB, no INIT, no TEXT: first 16 KB mirrored", 32768, 0, 0, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"24 KB, no INIT, no TEXT", 24576, 0, 0, {0, 1, 0, 1, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = make_image(c.size, c.init, c.text);
        // Every other entry holds a marker, so a write outside the covered pages shows.
        static uint8_t marker_page[8192];
        // Every entry in every slot is reset on each case, so pointers left by the previous case
        // cannot pass as untouched.
        for (auto& slot : slot_table)
            for (auto& entry : slot) entry = {marker_page, 0};

        place_cartridge(image.data(), image.size());

        for (int p = 0; p < 8; ++p) {
            const page_entry& entry = slot_table[1][p];
            if (c.pages[p] == x) {
                EXPECT_EQ(entry.data, marker_page) << c.name << ", page " << p << " was changed";
                continue;
            }
            // The expected pointer is inside the test's own vector, so placement must point slot
            // pages into the caller's image rather than into a copy.
            EXPECT_EQ(entry.data, image.data() + c.pages[p] * 8192) << c.name << ", page " << p;
            EXPECT_NE(entry.read_only, 0u) << c.name << ", page " << p;
        }
        // Placement touches only slot 1; slots 0, 2 and 3 must still show the marker.
        for (int s : {0, 2, 3})
            for (int p = 0; p < 8; ++p)
                EXPECT_EQ(slot_table[s][p].data, marker_page) << c.name << ", slot " << s;
    }
}

TEST(CartridgePlacement, ProcessorSeesTheImageReadOnly) {
    reset_slot_state();
    std::vector<uint8_t> image = make_image(32768, 0x4010, 0);
    place_cartridge(image.data(), image.size());
    // Register value 0x55 puts all four 16 KB pages in slot 1. Each address is written with 0xEE
    // first, and every read must still give the image's byte.
    select_slots(0x55);
    const uint16_t addresses[] = {0x4000, 0x5FFF, 0x6000, 0x8000, 0xA000, 0xBFFF};
    // The header leaves byte 0 as filler. 0x5FFF is the last byte of image page 0 (0x10), 0x6000
    // starts page 1 (0x11), and 0xBFFF ends page 3 (0x13).
    const uint8_t expected[] = {image[0], 0x10, 0x11, 0x12, 0x13, 0x13};
    for (size_t i = 0; i < std::size(addresses); ++i) {
        write_byte(addresses[i], 0xEE);
        EXPECT_EQ(read_byte(addresses[i]), expected[i]) << std::hex << addresses[i];
    }
    // INIT 0x4010 leaves slot pages 0, 1, 6 and 7 as reset_slot_state set them, and those
    // addresses read 0xFF.
    EXPECT_EQ(read_byte(0x0000), 0xFF);
    EXPECT_EQ(read_byte(0xC000), 0xFF);
}

}  // namespace
}  // namespace kelvo
