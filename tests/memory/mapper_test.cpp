// MegaROM bank switching: what each 8 KB page of slot 1 shows after power-on, after writes to the
// switch addresses, and after the reset line; and the guess of the type from an image.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

// shown() reports this value whenever the byte it probes reads 0xFF. That byte never appears as
// the 0xEE fill, and segments 0 to 254 never store it as their number.
constexpr int padding = -1;  // a page past the end of the image: 0xFF filler

// Every 8 KB segment holds its own number at offset 0x100 (and "AB" at its start).
std::vector<uint8_t> numbered_image(size_t size) {
    // Fills with 0xEE so that image bytes differ from the 0xFF that shown() takes as padding. The
    // numbering loop then overwrites three bytes of each segment.
    std::vector<uint8_t> image(size, 0xEE);
    // Counts only whole 8 KB segments, so a trailing partial segment gets no number. For example,
    // 40960 bytes give segments 0 to 4.
    for (size_t s = 0; s < size / 8192; ++s) {
        image[s * 8192] = 'A';
        image[s * 8192 + 1] = 'B';
        image[s * 8192 + 0x100] = static_cast<uint8_t>(s);
    }
    return image;
}

// Each test gets fresh slot, cartridge and processor state from SetUp. The tests that loop over a
// table call SetUp again for each case, because TEST_F runs it only once.
class Mapper : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroes empty_page before the resets, so whatever it holds afterwards comes from
        // reset_slot_state or later code, not from an earlier test.
        std::memset(empty_page, 0, sizeof(empty_page));
        reset_slot_state();
        reset_cartridge_state();
        reset_cpu_state();
    }
    // Unloads the cartridge so the next test, in this file or another, starts without one.
    void TearDown() override { reset_cartridge_state(); }

    // image_ is kept in the fixture after loading, so BankWritesSelectSegments can compare it with
    // a freshly numbered image afterwards.
    void insert(size_t size, mapper_type type) {
        image_ = numbered_image(size);
        const cartridge_load_result r = load_cartridge_bytes(image_.data(), image_.size(), type);
        // A failed ASSERT inside this helper returns only from insert, not from the calling test,
        // which then goes on with no cartridge.
        ASSERT_TRUE(r.ok) << r.message;
    }
    // The segment numbers pages 2-5 show to the processor with slot 1 selected everywhere.
    static std::vector<int> shown() {
        std::vector<int> pages;
        for (int p = 2; p < 6; ++p) {
            // Probes offset 0x100 of each page: p = 2 reads 0x4100, and p = 5 reads 0xA100. That
            // is where numbered_image stored the segment number.
            const uint8_t b = read_byte(static_cast<uint16_t>(p * 0x2000 + 0x100));
            pages.push_back(b == 0xFF ? padding : b);
        }
        return pages;
    }

    std::vector<uint8_t> image_;
};

TEST_F(Mapper, BankWritesSelectSegments) {
    struct Case {
        const char* name;
        mapper_type type;
        size_t size;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        std::vector<int> expected;  // segments at 0x4000, 0x6000, 0x8000, 0xA000
    };
    // Worked cases: 131072 bytes are 16 segments, so ASCII 8K value 17 selects 17 mod 16 = 1 and
    // 255 selects 15. ASCII 16K value 3 at 0x6000 maps 16 KB segment 3, that is 8 KB segments 6
    // and 7. A 40960-byte image has five segments, so 16 KB segment 2 gives 4 and then padding.
    // Konami SCC on 65536 bytes has 8 segments, so 13 selects 5.
    const Case cases[] = {
        // clang-format off
        {"ASCII 8K power-on", mapper_type::ascii8, 131072, {}, {0, 0, 0, 0}},
        {"ASCII 8K four registers", mapper_type::ascii8, 131072,
         {{0x6000, 1}, {0x6800, 2}, {0x7000, 3}, {0x7800, 4}}, {1, 2, 3, 4}},
        {"ASCII 8K register range ends", mapper_type::ascii8, 131072,
         {{0x67FF, 5}, {0x7FFF, 6}}, {5, 0, 0, 6}},
        {"ASCII 8K ignores other addresses", mapper_type::ascii8, 131072,
         {{0x4000, 1}, {0x5FFF, 2}, {0x8000, 3}, {0xA000, 4}}, {0, 0, 0, 0}},
        {"ASCII 8K modulo 16 segments", mapper_type::ascii8, 131072,
         {{0x6000, 17}, {0x7800, 255}}, {1, 0, 0, 15}},
        {"ASCII 8K 2 MB", mapper_type::ascii8, 2097152, {{0x6000, 254}, {0x6800, 128}},
         {254, 128, 0, 0}},
        {"ASCII 16K power-on", mapper_type::ascii16, 131072, {}, {0, 1, 0, 1}},
        {"ASCII 16K two registers", mapper_type::ascii16, 131072, {{0x6000, 3}, {0x77FF, 2}},
         {6, 7, 4, 5}},
        {"ASCII 16K ignores 0x6800 and 0x7800", mapper_type::ascii16, 131072,
         {{0x6800, 3}, {0x7800, 2}}, {0, 1, 0, 1}},
        {"ASCII 16K modulo 8 segments", mapper_type::ascii16, 131072, {{0x7000, 9}}, {0, 1, 2, 3}},
        {"ASCII 16K half segment past the end", mapper_type::ascii16, 40960, {{0x6000, 2}},
         {4, padding, 0, 1}},
        {"Konami power-on", mapper_type::konami, 131072, {}, {0, 1, 2, 3}},
        {"Konami three registers", mapper_type::konami, 131072,
         {{0x6000, 5}, {0x8000, 6}, {0xA000, 7}}, {0, 5, 6, 7}},
        {"Konami whole register ranges", mapper_type::konami, 131072,
         {{0x7FFF, 8}, {0x9FFF, 9}, {0xBFFF, 10}}, {0, 8, 9, 10}},
        {"Konami first bank is fixed", mapper_type::konami, 131072, {{0x4000, 5}, {0x5000, 6}},
         {0, 1, 2, 3}},
        {"Konami SCC power-on", mapper_type::konami_scc, 131072, {}, {0, 1, 2, 3}},
        {"Konami SCC four registers", mapper_type::konami_scc, 131072,
         {{0x5000, 4}, {0x7000, 5}, {0x9000, 6}, {0xB000, 7}}, {4, 5, 6, 7}},
        {"Konami SCC register range ends", mapper_type::konami_scc, 131072,
         {{0x57FF, 8}, {0xB7FF, 9}}, {8, 1, 2, 9}},
        {"Konami SCC ignores the rest", mapper_type::konami_scc, 131072,
         {{0x4000, 4}, {0x5800, 5}, {0x6000, 6}, {0x8000, 7}, {0xA000, 8}}, {0, 1, 2, 3}},
        {"Konami SCC modulo", mapper_type::konami_scc, 65536, {{0x5000, 13}}, {5, 1, 2, 3}},
        // clang-format on
    };
    // Every case starts from power-on state and a fresh image, because SetUp runs again here.
    for (const Case& c : cases) {
        SetUp();
        insert(c.size, c.type);
        // 0x55 is binary 01 01 01 01, which selects slot 1 in all four 16 KB windows.
        select_slots(0x55);
        // Each write goes through the processor's write path. A write that lands on a bank
        // register switches that bank.
        for (const auto& [address, value] : c.writes) write_byte(address, value);
        EXPECT_EQ(shown(), c.expected) << c.name;
        // Every switched page stays write-protected; no write reaches the image.
        for (int p = 2; p < 6; ++p)
            EXPECT_EQ(slot_table[1][p].read_only, page_mapper) << c.name << ", page " << p;
        // Pages 0, 1, 6 and 7, that is 0x0000-0x3FFF and 0xC000-0xFFFF, stay unmapped in slot 1
        // for every mapper type.
        for (int p : {0, 1, 6, 7})
            EXPECT_EQ(slot_table[1][p].data, empty_page) << c.name << ", page " << p;
        // The bank-register writes must reach only the mapper. The loaded image must still match a
        // freshly numbered one byte for byte.
        EXPECT_EQ(std::memcmp(image_.data(), numbered_image(c.size).data(), c.size), 0)
            << c.name << ": the processor wrote into the image";
    }
}

TEST_F(Mapper, SwitchShowsAtOnceThroughSlot1AndLaterElsewhere) {
    insert(131072, mapper_type::ascii8);
    // 0x04 sets bits 2-3 to slot 1, so only 0x4000-0x7FFF shows the cartridge. The other windows
    // show slot 0.
    select_slots(0x04);  // slot 1 only at 0x4000-0x7FFF
    // 0x7000 is reachable through slot 1, so this ASCII 8K register switches the bank for 0x8000.
    // That bank is not currently visible.
    write_byte(0x7000, 3);
    EXPECT_EQ(read_byte(0x8100), 0xFF) << "0x8000 shows slot 0 (empty there), not the cartridge";
    // The switch is already stored in slot 1's table entry for page 4, even though the processor
    // does not see it.
    EXPECT_EQ(slot_table[1][4].data[0x100], 3);
    write_byte(0x6000, 5);
    EXPECT_EQ(read_byte(0x4100), 5) << "a selected bank shows without a slot change";
    // 0x14 is binary 00 01 01 00, which puts slot 1 at 0x4000-0xBFFF. The bank chosen earlier now
    // shows at 0x8000.
    select_slots(0x14);
    EXPECT_EQ(read_byte(0x8100), 3);
}

TEST_F(Mapper, ResetLineRestoresPowerOnBanks) {
    // The writes below set a bank, open the SCC window with 0x3F at 0x9000, and then write SCC
    // period, enable and waveform registers.
    insert(131072, mapper_type::konami_scc);
    select_slots(0x55);
    write_byte(0x5000, 9);
    write_byte(0x9000, 0x3F);
    write_byte(0x9880, 0x40);
    write_byte(0x988F, 0x1F);
    write_byte(0x9800, 0x7F);
    // reset_slots must clear the primary slot register and bring the whole cartridge state back to
    // power-on, including the bank registers and the SCC.
    reset_slots();
    EXPECT_EQ(slot_state.primary_slot_register, 0);
    EXPECT_TRUE(cartridge == cartridge_power_on(mapper_type::konami_scc));
    select_slots(0x55);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
    // After reset, 0x8000-0x9FFF shows segment 2 again, so 0x9800 reads the image's 0xEE filler.
    EXPECT_EQ(read_byte(0x9800), 0xEE) << "the SCC is hidden again";
}

// With no cartridge loaded, reset_slots must not replace slot 1's RAM entries with mapper pages.
TEST_F(Mapper, ResetWithoutMapperLeavesSlot1Alone) {
    static uint8_t memory[65536];
    fill_slot_with_ram(1, memory);
    reset_slots();
    // Page 2 starts 2 * 8192 bytes into the RAM, and it must stay writable.
    EXPECT_EQ(slot_table[1][2].data, memory + 2 * 8192);
    EXPECT_EQ(slot_table[1][2].read_only, page_writable);
}

// For plain images above 32 KB, the "AB" header chooses the placement. The image goes to 0x0000
// when only 0x4000 has the header, and otherwise to 0x4000, where anything past 0xFFFF is dropped.
TEST_F(Mapper, PlainLayoutsAbove32KB) {
    struct Case {
        const char* name;
        size_t size;
        bool header_at_start, header_at_4000;
        int first_page;  // where the image's first 8 KB goes
    };
    const Case cases[] = {
        {"48 KB, header at 0x4000", 49152, false, true, 0},
        {"64 KB, header at 0x4000", 65536, false, true, 0},
        {"48 KB, header at 0", 49152, true, false, 2},
        {"64 KB, header at 0: the last 16 KB find no room", 65536, true, false, 2},
        {"64 KB, header at both", 65536, true, true, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint8_t> image(c.size);
        // Each 8 KB segment is filled with 0x10 plus its index, so page contents name their
        // segment.
        for (size_t i = 0; i < c.size; ++i) image[i] = static_cast<uint8_t>(0x10 + i / 8192);
        // The comma operator lets both header bytes be set under one if.
        if (c.header_at_start) image[0] = 'A', image[1] = 'B';
        if (c.header_at_4000) image[0x4000] = 'A', image[0x4001] = 'B';
        ASSERT_EQ(detect_mapper(image.data(), image.size()), mapper_type::plain) << c.name;
        ASSERT_TRUE(load_cartridge_bytes(image.data(), image.size()).ok) << c.name;
        for (int p = 0; p < 8; ++p) {
            // Example for a header at 0: first_page = 2, so page 2 shows segment 0. A 64 KB image
            // then fills pages 2 to 7, and its segments 6 and 7 have no page.
            const int segment = p - c.first_page;
            const page_entry& e = slot_table[1][p];
            // Every page of slot 1 is read-only ROM, including the pages left empty.
            EXPECT_EQ(e.read_only, page_rom) << c.name << ", page " << p;
            if (segment < 0 || segment >= static_cast<int>(c.size / 8192))
                EXPECT_EQ(e.data, empty_page) << c.name << ", page " << p;
            else EXPECT_EQ(e.data[0x100], 0x10 + segment) << c.name << ", page " << p;
        }
    }
}

// Each case builds an image with "AB" headers and LD (nnnn),A instructions. It then checks that
// detect_mapper, guess_mapper and the loader agree on the type and on whether it was a guess. Ties
// go in a fixed order: Konami before ASCII 16K, ASCII 16K before Konami SCC, and both before ASCII
// 8K.
TEST(MapperDetection, ChoosesByHeaderThenBySwitchWrites) {
    struct Case {
        const char* name;
        size_t size;
        std::vector<uint16_t> header_offsets;
        std::vector<uint16_t> written;  // one LD (nnnn),A per entry
        mapper_type expected;
        bool guessed;  // no type scores, or two score close
    };
    const Case cases[] = {
        // clang-format off
        {"32 KB keeps its placement whatever it writes", 32768, {0}, {0x6000, 0x8000, 0xA000},
         mapper_type::plain, false},
        {"48 KB, header at 0x4000", 49152, {0x4000}, {}, mapper_type::plain, false},
        {"64 KB, header at 0x4000 outweighs writes", 65536, {0x4000}, {0x5000, 0x7000, 0x9000},
         mapper_type::plain, false},
        {"64 KB, header at 0, no writes: plain from 0x4000", 65536, {0}, {}, mapper_type::plain, true},
        {"64 KB, header at 0 and 0x4000, Konami writes", 65536, {0, 0x4000},
         {0x6000, 0x8000, 0xA000}, mapper_type::konami, false},
        {"64 KB, header at 0, ASCII 8K writes", 65536, {0}, {0x6000, 0x6800, 0x7000, 0x7800},
         mapper_type::ascii8, false},
        {"128 KB, no writes: Konami", 131072, {0}, {}, mapper_type::konami, true},
        {"Konami", 131072, {0}, {0x6000, 0x8000, 0xA000, 0x8000}, mapper_type::konami, false},
        {"Konami SCC", 131072, {0}, {0x5000, 0x7000, 0x9000, 0xB000}, mapper_type::konami_scc, false},
        {"ASCII 8K", 131072, {0}, {0x6000, 0x6800, 0x7000, 0x7800}, mapper_type::ascii8, false},
        {"ASCII 16K", 131072, {0}, {0x6000, 0x77FF, 0x77FF}, mapper_type::ascii16, false},
        {"tie ASCII 16K / ASCII 8K: ASCII 16K", 131072, {0}, {0x6000, 0x7000},
         mapper_type::ascii16, true},
        {"tie Konami / ASCII 16K / ASCII 8K: Konami", 131072, {0}, {0x6000}, mapper_type::konami, true},
        {"tie ASCII 16K / Konami SCC / ASCII 8K: ASCII 16K", 131072, {0}, {0x7000},
         mapper_type::ascii16, true},
        {"more writes outweigh the order", 131072, {0}, {0x5000, 0x9000, 0x6000},
         mapper_type::konami_scc, false},
        {"an instruction in the last three bytes counts", 131072, {0}, {0xFFFF},
         mapper_type::ascii8, false},
        {"2 MB, ASCII 8K", 2097152, {0}, {0x6800, 0x7800}, mapper_type::ascii8, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The image is zero-filled, so only the headers and the planted instructions can influence
        // detection.
        std::vector<uint8_t> image(c.size, 0);
        for (uint16_t offset : c.header_offsets) image[offset] = 'A', image[offset + 1] = 'B';
        size_t at = 0x1000;
        for (uint16_t address : c.written) {
            // 0xFFFF stands for "0x7800 at the very end of the image".
            const size_t place = address == 0xFFFF ? c.size - 3 : at;
            const uint16_t target = address == 0xFFFF ? 0x7800 : address;
            // 0x32 is the opcode for LD (nnnn),A. Its address operand follows low byte first.
            image[place] = 0x32;
            image[place + 1] = static_cast<uint8_t>(target);
            image[place + 2] = static_cast<uint8_t>(target >> 8);
            // Each instruction is placed 0x777 bytes after the previous one, starting at 0x1000.
            // Since each instruction is only three bytes long, they never overlap.
            at += 0x777;
        }
        EXPECT_EQ(detect_mapper(image.data(), image.size()), c.expected) << c.name;
        const mapper_guess guess = guess_mapper(image.data(), image.size());
        EXPECT_EQ(guess.type, c.expected) << c.name;
        EXPECT_EQ(guess.uncertain, c.guessed) << c.name;
        // Loading without a type runs detection, and type_guessed must match the guess's
        // uncertainty.
        const cartridge_load_result loaded = load_cartridge_bytes(image.data(), image.size());
        ASSERT_TRUE(loaded.ok) << c.name << ": " << loaded.message;
        EXPECT_EQ(loaded.type_guessed, c.guessed) << c.name;
        EXPECT_FALSE(load_cartridge_bytes(image.data(), image.size(), c.expected).type_guessed)
            << c.name << ": a type given is no guess";
    }
    // TEST has no TearDown, so the cartridge loaded in the loop is unloaded here.
    reset_cartridge_state();
}

TEST(MapperDetection, TypesByName) {
    for (mapper_type t : {mapper_type::plain, mapper_type::ascii8, mapper_type::ascii16,
                          mapper_type::konami, mapper_type::konami_scc}) {
        // Each type's option name and display name must both parse back to that type.
        EXPECT_EQ(parse_mapper_type(mapper_option_name(t)), t) << mapper_option_name(t);
        EXPECT_EQ(parse_mapper_type(mapper_display_name(t)), t) << mapper_display_name(t);
    }
    EXPECT_EQ(parse_mapper_type("ASCII8"), mapper_type::ascii8);
    EXPECT_EQ(parse_mapper_type("Konami-SCC"), mapper_type::konami_scc);
    // An unknown name gives an optional with no value.
    EXPECT_FALSE(parse_mapper_type("ascii32").has_value());
    EXPECT_FALSE(parse_mapper_type("").has_value());
}

}  // namespace
}  // namespace kelvo
