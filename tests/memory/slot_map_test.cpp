// The primary slot register at port 0xA8 and the processor's view through `current_pages`.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"

namespace kelvo {
namespace {

enum class source { empty, main, ram, disk };

// Each memory gets its own value range, so a byte read tells where it came from and roughly from
// which offset.
uint8_t pattern(source s, size_t offset) {
    switch (s) {
        case source::empty: return 0xFF;  // the open bus
        case source::main: return static_cast<uint8_t>(0x40 + offset % 29);
        case source::ram: return static_cast<uint8_t>(0x80 + offset % 31);
        case source::disk: return static_cast<uint8_t>(0xC0 + offset % 37);
    }
    return 0;
}

// The machine's layout: main ROM in slot 0 (0x0000-0x7FFF), RAM in slot 2, disk ROM in slot 3
// (0x4000-0x7FFF); slot 1 and everything else empty.
class SlotMap : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < sizeof(main_rom); ++i) main_rom[i] = pattern(source::main, i);
        for (size_t i = 0; i < sizeof(ram); ++i) ram[i] = pattern(source::ram, i);
        for (size_t i = 0; i < sizeof(disk_rom); ++i) disk_rom[i] = pattern(source::disk, i);
        reset_slot_state();
        // In these entries the second field is the read-only flag: 1 for ROM, 0 for RAM.
        for (int p = 0; p < 4; ++p) slot_table[0][p] = {main_rom + p * 8192, 1};
        for (int p = 0; p < 8; ++p) slot_table[2][p] = {ram + p * 8192, 0};
        slot_table[3][2] = {disk_rom, 1};
        slot_table[3][3] = {disk_rom + 8192, 1};
    }
};

TEST_F(SlotMap, StartsWithEveryEntryEmptyAndReadOnly) {
    reset_slot_state();
    EXPECT_EQ(slot_state.primary_slot_register, 0);
    for (int s = 0; s < 4; ++s)
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(slot_table[s][p].data, empty_page) << "slot " << s << " page " << p;
            // After reset, every slot entry and the processor's view point at empty_page, and all
            // of them are read-only.
            EXPECT_NE(slot_table[s][p].read_only, 0u) << "slot " << s << " page " << p;
        }
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(current_pages[p].data, empty_page) << "page " << p;
        EXPECT_NE(current_pages[p].read_only, 0u) << "page " << p;
    }
}

TEST_F(SlotMap, RegisterChoosesASlotForEachWindow) {
    struct Case {
        const char* name;
        uint8_t slots;
        uint16_t address;
        source expected;
        size_t offset;  // into the expected memory
    };
    // Each 16 KB window n takes its slot from bits 2n and 2n+1. For example, 0xA0 is 10 10 00 00,
    // which puts RAM (slot 2) at 0x8000-0xFFFF. 0x0C puts slot 3 at 0x4000, where the disk ROM
    // offset is 0x7FFE - 0x4000 = 0x3FFE.
    const Case cases[] = {
        {"reset: main ROM at 0x0000", 0x00, 0x0000, source::main, 0x0000},
        {"reset: main ROM up to 0x7FFF", 0x00, 0x7FFF, source::main, 0x7FFF},
        {"reset: nothing at 0x8000", 0x00, 0x8000, source::empty, 0},
        {"reset: nothing at 0xFFFF", 0x00, 0xFFFF, source::empty, 0},
        {"0xA0: main ROM low", 0xA0, 0x4123, source::main, 0x4123},
        {"0xA0: RAM at 0x8000", 0xA0, 0x8000, source::ram, 0x8000},
        {"0xA0: RAM at 0xFFFF", 0xA0, 0xFFFF, source::ram, 0xFFFF},
        {"0xF0: slot 3 has no upper memory", 0xF0, 0xC000, source::empty, 0},
        {"0xF0: lower half still slot 0", 0xF0, 0x2345, source::main, 0x2345},
        {"0x0C: main ROM at 0x0000", 0x0C, 0x0010, source::main, 0x0010},
        {"0x0C: disk ROM at 0x4000", 0x0C, 0x4000, source::disk, 0x0000},
        {"0x0C: disk ROM second page", 0x0C, 0x7FFE, source::disk, 0x3FFE},
        {"0x0C: slot 0 has nothing at 0x8000", 0x0C, 0x9000, source::empty, 0},
        {"0x55: slot 1 empty everywhere", 0x55, 0x4000, source::empty, 0},
        {"0xAA: RAM in the lowest window", 0xAA, 0x0001, source::ram, 0x0001},
        {"0x80: only the top window is RAM", 0x80, 0xE000, source::ram, 0xE000},
        {"0x80: 0x8000 stays slot 0", 0x80, 0xBFFF, source::empty, 0},
    };
    // The cases share memory without re-running SetUp. Each case undoes its own RAM write at the
    // end of the loop.
    for (const Case& c : cases) {
        select_slots(c.slots);
        EXPECT_EQ(read_byte(c.address), pattern(c.expected, c.offset)) << c.name;

        // A write lands in RAM at the same offset, and nowhere at all otherwise.
        const std::vector<uint8_t> ram_before(ram, ram + sizeof(ram));
        const std::vector<uint8_t> main_before(main_rom, main_rom + sizeof(main_rom));
        write_byte(c.address, 0x3C);
        std::vector<uint8_t> ram_expected = ram_before;
        if (c.expected == source::ram) ram_expected[c.offset] = 0x3C;
        EXPECT_TRUE(std::equal(ram_expected.begin(), ram_expected.end(), ram)) << c.name;
        EXPECT_TRUE(std::equal(main_before.begin(), main_before.end(), main_rom)) << c.name;
        EXPECT_EQ(read_byte(c.address),
                  c.expected == source::ram ? 0x3C : pattern(c.expected, c.offset))
            << c.name;
        // A write to an unmapped page must not change the shared empty_page, which must stay 0xFF
        // throughout.
        for (uint8_t byte : empty_page) ASSERT_EQ(byte, 0xFF) << c.name << ": empty_page written";
        if (c.expected == source::ram) ram[c.offset] = ram_before[c.offset];
    }
}

TEST_F(SlotMap, PortReadsBackTheLastByteWritten) {
    for (uint8_t value : {0x5A, 0x00, 0xFF, 0xA0}) {
        select_slots(value);
        // The register returns exactly what was last selected, with no bits masked.
        EXPECT_EQ(read_slot_register(), value);
    }
}

TEST_F(SlotMap, WordsWrapAtTheTopOfTheAddressSpace) {
    select_slots(0xAA);
    // A word at 0xFFFF puts its low byte at 0xFFFF and its high byte at 0x0000, wrapping around
    // the address space.
    write_word(0xFFFF, 0x1234);
    EXPECT_EQ(ram[0xFFFF], 0x34);
    EXPECT_EQ(ram[0x0000], 0x12);
    EXPECT_EQ(read_word(0xFFFF), 0x1234);
    // peek_byte treats 0x1FFFF as 0xFFFF, so only the low 16 address bits count.
    EXPECT_EQ(peek_byte(0x1FFFF), 0x34);
}

TEST_F(SlotMap, TableChangesShowOnlyAfterTheNextSelect) {
    select_slots(0xA0);
    // This edits slot 2's table entry directly. current_pages still holds the entry copied at the
    // last select_slots.
    slot_table[2][7] = {disk_rom, 1};
    EXPECT_EQ(read_byte(0xE000), pattern(source::ram, 0xE000)) << "copy still in use";
    write_byte(0xE000, 0x3C);
    EXPECT_EQ(ram[0xE000], 0x3C) << "old entry still writable";
    // Selecting again, even with the same value, copies the edited table entry into the
    // processor's view.
    select_slots(0xA0);
    EXPECT_EQ(read_byte(0xE000), pattern(source::disk, 0));
}

}  // namespace
}  // namespace kelvo
