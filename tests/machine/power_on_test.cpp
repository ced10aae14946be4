// What the processor sees right after power-on, and what a reset keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

class PowerOnTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine_state();
        // The pattern i*7+1 gives neighbouring ROM bytes different values, so a read shows which
        // address it came from.
        for (size_t i = 0; i < sizeof(main_rom); ++i) main_rom[i] = static_cast<uint8_t>(i * 7 + 1);
        power_on();
    }
};

TEST_F(PowerOnTest, MapAfterPowerOn) {
    EXPECT_EQ(slot_state.primary_slot_register, 0);
    EXPECT_EQ(cpu_state.pc, 0);
    EXPECT_EQ(cpu_state.sp, 0xFFFF);
    // With slot register 0 every page maps slot 0, so ROM fills 0x0000-0x7FFF; the 0x1FF step
    // samples odd offsets across both ROM pages.
    for (uint32_t a = 0; a < 0x8000; a += 0x1FF) EXPECT_EQ(read_byte(a), main_rom[a]) << a;
    // ASSERT stops at the first failing byte rather than reporting thousands.
    for (uint32_t a = 0x8000; a < 0x10000; ++a) ASSERT_EQ(read_byte(a), 0xFF) << a;
    // Writes to ROM and to absent memory are dropped.
    write_byte(0x0010, 0xAA);
    write_byte(0x9000, 0xAA);
    EXPECT_EQ(read_byte(0x0010), main_rom[0x10]);
    EXPECT_EQ(read_byte(0x9000), 0xFF);
    // Reads from unmapped pages come from this page, so all of it must be 0xFF.
    for (uint8_t b : empty_page) ASSERT_EQ(b, 0xFF);
}

TEST_F(PowerOnTest, PortsSelectSlotsAndUnwiredPortsReadFF) {
    // 0xA0 is binary 10 10 00 00: pages 2 and 3 on slot 2 (RAM), pages 0 and 1 still on slot 0
    // (ROM).
    port_out_table[0xA8](0xA0);
    EXPECT_EQ(port_in_table[0xA8](), 0xA0);
    write_byte(0xC000, 0x5A);
    EXPECT_EQ(ram[0xC000], 0x5A);
    write_byte(0xFFFF, 0x77);
    EXPECT_EQ(ram[0xFFFF], 0x77);
    EXPECT_EQ(read_byte(0x0000), main_rom[0]);
    for (int port : {0x00, 0x7F, 0xAB, 0xFF}) EXPECT_EQ(port_in_table[port](), 0xFF) << port;
}

TEST_F(PowerOnTest, SlotThreeShowsTheDiskRomOnlyWhileOneIsInstalled) {
    ASSERT_FALSE(disk_rom_present());
    // 0x0C puts only page 1 (0x4000-0x7FFF) on slot 3; 0x3C below adds page 2, which stays 0xFF
    // because the disk ROM covers only page 1.
    select_slots(0x0C);
    EXPECT_EQ(read_byte(0x4000), 0xFF);
    EXPECT_EQ(read_byte(0x7FFF), 0xFF);

    uint8_t image[sizeof(disk_rom)];
    for (size_t i = 0; i < sizeof(image); ++i) image[i] = static_cast<uint8_t>(i * 3 + 5);
    install_disk_rom(image);
    ASSERT_TRUE(disk_rom_present());
    power_on();
    select_slots(0x3C);
    EXPECT_EQ(read_byte(0x4000), image[0]);
    EXPECT_EQ(read_byte(0x7FFF), image[0x3FFF]);
    EXPECT_EQ(read_byte(0x8000), 0xFF);

    // The full state reset also takes the installed disk ROM away.
    reset_machine_state();
    EXPECT_FALSE(disk_rom_present());
    power_on();
    select_slots(0x0C);
    EXPECT_EQ(read_byte(0x4000), 0xFF);
}

TEST_F(PowerOnTest, ResetKeepsRamInterruptStateAndSlotTable) {
    // 0x80 sets only bits 6-7, so just page 3 leaves slot 0.
    port_out_table[0xA8](0x80);  // slot 2 (RAM) in the top window
    write_byte(0xE000, 0x42);
    cpu_state.interrupts_enabled = 1;
    cpu_state.interrupt_mode = 2;
    cpu_state.pc = 0x1234;
    reset_processor_and_slots();
    EXPECT_EQ(slot_state.primary_slot_register, 0);
    EXPECT_EQ(cpu_state.interrupts_enabled, 1u);
    EXPECT_EQ(cpu_state.interrupt_mode, 2u);
    EXPECT_EQ(cpu_state.pc, 0);
    EXPECT_EQ(ram[0xE000], 0x42);
}

}  // namespace
