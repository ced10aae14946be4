// The controller seen by Z80 code of our own that reads a sector as a disk ROM does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

// The program writes to these RAM addresses. The asserts read results+0/+1 as the little-endian
// address where busy ended, +2 as the status after Seek, +3 as the track register, +4 as the
// status after the INIR pass, and +5 as 1 once done.
constexpr uint16_t buffer = 0x8000, second_buffer = 0x9000, results = 0xA000;

// Only RAM in slot 0 and the five controller ports are wired. RAM is cleared so the done flag at
// results + 5 starts at 0.
void disk_only_machine() {
    reset_fdc_state();
    reset_slot_state();
    reset_cpu_state();
    reset_port_tables();
    // Ports 0xD0-0xD4 in order, as the machine wires them.
    const std::pair<port_out_handler, port_in_handler> disk_ports[] = {
        {fdc_command_write, fdc_status_read},
        {fdc_track_write, fdc_track_read},
        {fdc_sector_write, fdc_sector_read},
        {fdc_data_write, fdc_data_read},
        {fdc_control_write, fdc_control_read}};
    // Entry i serves port 0xD0 + i in both directions.
    for (int i = 0; i < 5; ++i) {
        port_out_table[0xD0 + i] = disk_ports[i].first;
        port_in_table[0xD0 + i] = disk_ports[i].second;
    }
    fill_slot_with_ram(0, ram);
    select_slots(0);
    std::fill(std::begin(ram), std::end(ram), 0);
}

TEST(FdcZ80, ASectorReadLoopAndInirDeliverTheSectorThroughThePorts) {
    disk_only_machine();
    std::ifstream in(KELVO_Z80_DIR "/sector_read.bin", std::ios::binary);
    const std::vector<uint8_t> program{std::istreambuf_iterator<char>(in), {}};
    // A missing binary reads as empty.
    ASSERT_FALSE(program.empty()) << "sector_read.bin was not assembled";
    std::copy(program.begin(), program.end(), ram + 0x0100);
    cpu_state.pc = 0x0100;

    std::vector<uint8_t> image(disk_image_size);
    // Each sector shifts the i * 5 pattern by one, since 512 * 5 is a multiple of 256, so sectors
    // differ at the same offset.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + i / 512);
    ASSERT_TRUE(load_disk_image_bytes(image.data(), image.size()).ok);

    // The slice limit makes a stuck program fail at the assert instead of hanging.
    for (int slice = 0; slice < 10000 && ram[results + 5] != 1; ++slice) run_slice();
    ASSERT_EQ(ram[results + 5], 1) << "the program did not finish";

    // (5 * 9 + 2) * 512 = 24064.
    const size_t sector = ((2 * 2 + 1) * 9 + 3 - 1) * 512;  // track 2, side 1, sector 3
    const std::vector<uint8_t> expected(image.begin() + sector, image.begin() + sector + 512);
    EXPECT_EQ(std::vector<uint8_t>(ram + buffer, ram + buffer + 512), expected);
    EXPECT_EQ(ram[results] | ram[results + 1] << 8, buffer + 512) << "busy ends after 512 bytes";
    EXPECT_EQ(ram[results + 2], 0x42) << "status after Seek: not on track 0, index toggled";
    EXPECT_EQ(ram[results + 3], 2) << "track register";
    EXPECT_EQ(std::vector<uint8_t>(ram + second_buffer, ram + second_buffer + 512), expected);
    EXPECT_EQ(ram[results + 4], 0x40) << "status after the INIR pass";
    // There is no fixture here, so the loaded disk is removed by hand before other tests run.
    reset_fdc_state();
}

}  // namespace
}  // namespace kelvo
