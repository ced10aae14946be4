// The controller's registers, commands and status rules, driven through its port handlers.
#include <gtest/gtest.h>

#include <vector>

#include "disk/disk.h"

namespace kelvo {
namespace {

// One port write: the data register (the Seek target) or the command register.
struct port_write {
    enum { data, command } port;
    uint8_t value;
};

// Writes are applied in list order, so a Seek command sees the target written just before it.
void run(const std::vector<port_write>& writes) {
    for (const port_write& w : writes) {
        if (w.port == port_write::data) fdc_data_write(w.value);
        else fdc_command_write(w.value);
    }
}

constexpr port_write seek_to(uint8_t track) { return {port_write::data, track}; }
constexpr port_write command(uint8_t value) { return {port_write::command, value}; }

// These command bytes have zero flag bits. The high nibble picks the command, so 0x30 is still
// Step, as GroupTypeAndNameFromTheCommandByte shows.
constexpr uint8_t restore = 0x00, seek = 0x10, step = 0x20, step_in = 0x40, step_out = 0x60,
                  read_sector = 0x80, force_interrupt = 0xD0;

// The controller state and loaded image are global, so they are reset before and after each test
// to keep registers, head position and disk from carrying over.
class FdcPorts : public ::testing::Test {
protected:
    void SetUp() override { reset_fdc_state(); }
    void TearDown() override { reset_fdc_state(); }
};

// 0x40 is the write-protect bit alone.
TEST_F(FdcPorts, AtProgramStartStatusIsWriteProtectOnlyAndDataReadsFF) {
    EXPECT_EQ(fdc_status_read(), 0x40);
    EXPECT_EQ(fdc_status_read(), 0x40) << "no index toggling before a type I command";
    EXPECT_EQ(fdc_data_read(), 0xFF);
    EXPECT_EQ(fdc_track_read(), 0);
    EXPECT_EQ(disk_image, nullptr);
}

TEST_F(FdcPorts, RegisterPortsStoreAndReadBack) {
    struct port_case {
        const char* name;
        void (*write)(uint8_t);
        uint8_t (*read)();
        // A reference into the global fdc, read after the write to see what the handler stored.
        const uint8_t& stored;
        uint8_t read_back_of_0x5A;  // what the read port shows after writing 0x5A
    };
    const port_case cases[] = {
        {"sector 0xD2", fdc_sector_write, fdc_sector_read, fdc.fdc_sector, 0x5A},
        {"control 0xD4", fdc_control_write, fdc_control_read, fdc.fdc_control, 0x5A},
        // The track port's write is kept for the debugger; reads show the head position.
        {"track 0xD1", fdc_track_write, fdc_track_read, fdc.fdc_track_written, 0x00},
        // Data writes set the Seek target; reads outside a Read Sector give 0xFF.
        {"data 0xD3", fdc_data_write, fdc_data_read, fdc.fdc_data, 0xFF},
    };
    for (const port_case& c : cases) {
        // A reset per case keeps one port's write from showing in the next case.
        reset_fdc_state();
        c.write(0x5A);
        EXPECT_EQ(c.stored, 0x5A) << c.name;
        EXPECT_EQ(c.read(), c.read_back_of_0x5A) << c.name;
    }
}

TEST_F(FdcPorts, HeadMovesWithinStepLimitsWhileSeekHasNone) {
    struct head_case {
        const char* name;
        std::vector<port_write> writes;
        int32_t track;
    };
    // Seek copies the data register with no bound. Step-In stops at 79 and Step-Out at 0. A plain
    // Step repeats the last Step-In or Step-Out, and goes out before either. Trace of "step after
    // step-in goes in": 10, then Step-In 11, Step 12, 0x3F (still Step) 13. From 200, Step-In does
    // not move and Step-Out gives 199.
    const head_case cases[] = {
        {"seek 40", {seek_to(40), command(seek)}, 40},
        {"seek ignores the low nibble", {seek_to(12), command(seek | 0x0F)}, 12},
        {"seek beyond the last track", {seek_to(200), command(seek)}, 200},
        {"restore", {seek_to(50), command(seek), command(restore | 0x0B)}, 0},
        {"step-in stops at 79", {seek_to(79), command(seek), command(step_in)}, 79},
        {"step-in", {seek_to(78), command(seek), command(step_in | 0x10)}, 79},
        {"step-out stops at 0", {command(step_out)}, 0},
        {"step-out", {seek_to(1), command(seek), command(step_out | 0x1F)}, 0},
        {"step at start goes out", {seek_to(5), command(seek), command(step)}, 4},
        {"step after step-out goes out",
         {seek_to(10), command(seek), command(step_out), command(step), command(step | 0x10)},
         7},
        {"step after step-in goes in",
         {seek_to(10), command(seek), command(step_in), command(step), command(0x3F)},
         13},
        {"step in direction stops at 79",
         {seek_to(79), command(seek), command(step_in), command(step)},
         79},
        {"above 79 steps down but not up",
         {seek_to(200), command(seek), command(step_in), command(step_out)},
         199},
        {"commands without effect leave the head",
         {seek_to(33), command(seek), command(0x90), command(0xA0), command(0xB5), command(0xC0),
          command(0xE0), command(0xF0), command(force_interrupt)},
         33},
    };
    for (const head_case& c : cases) {
        reset_fdc_state();
        run(c.writes);
        EXPECT_EQ(fdc.fdc_track, c.track) << c.name;
        // fdc_track holds the full position, while the read port shows only its low 8 bits.
        EXPECT_EQ(fdc_track_read(), static_cast<uint8_t>(c.track)) << c.name;
    }
}

TEST_F(FdcPorts, StepDirectionIsSetOnlyByStepInAndStepOut) {
    // Restore, Seek, Step and Force Interrupt run after the Step-In and leave the direction at 1;
    // only Step-Out clears it.
    run({seek_to(10), command(seek), command(step_in), command(step), command(restore),
         command(seek), command(force_interrupt)});
    EXPECT_EQ(fdc.fdc_step_in, 1u);
    run({command(step_out), command(step)});
    EXPECT_EQ(fdc.fdc_step_in, 0u);
}

TEST_F(FdcPorts, StatusSequences) {
    struct status_case {
        const char* name;
        std::vector<port_write> writes;
        std::vector<uint8_t> reads;  // successive status reads
    };
    const status_case cases[] = {
        {"restore: track 0 and a toggling index bit", {command(restore)}, {0x46, 0x44, 0x46, 0x44}},
        {"seek away from track 0", {seek_to(3), command(seek)}, {0x42, 0x40, 0x42}},
        {"step-out back to track 0", {seek_to(1), command(seek), command(step_out)}, {0x46, 0x44}},
        {"read sector: busy and data request, no lost data", {command(read_sector)}, {0x43, 0x43}},
        {"force interrupt ends a read sector",
         {command(read_sector), command(force_interrupt)},
         {0x44, 0x46, 0x44}},
        {"unimplemented commands keep the status",
         {command(read_sector), command(0xA0), command(0xF4)},
         {0x43, 0x43}},
        {"unimplemented command after restore keeps type I status",
         {command(restore), command(0xC0)},
         {0x46, 0x44}},
    };
    for (const status_case& c : cases) {
        reset_fdc_state();
        run(c.writes);
        // Reads are compared in order, because each one can flip the index bit.
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(fdc_status_read(), c.reads[i]) << c.name << ", read " << i;
    }
}

TEST_F(FdcPorts, EveryCommandIsRecordedWithItsGroup) {
    for (int group = 0; group < 16; ++group) {
        reset_fdc_state();
        const auto value = static_cast<uint8_t>(group << 4 | 0x05);
        fdc_command_write(value);
        EXPECT_EQ(fdc.fdc_command, value) << "group " << group;
        EXPECT_EQ(fdc.fdc_command_group, static_cast<uint32_t>(group)) << "group " << group;
        EXPECT_EQ(fdc.fdc_type1, (group <= 7 || group == 13) ? 1 : 0) << "group " << group;
    }
}

// The group, type and name come from the top bits alone, whatever the low four flag bits say.
TEST(FdcCommands, GroupTypeAndNameFromTheCommandByte) {
    using enum fdc_command_type;
    // One command byte and the group, type and name it must map to.
    struct {
        uint8_t command;
        uint32_t group;
        fdc_command_type type;
        const char* name;
    } const cases[] = {
        // clang-format off
        {0x00, 0, type1, "Restore"},       {0x1F, 1, type1, "Seek"},
        {0x2A, 2, type1, "Step"},          {0x35, 3, type1, "Step"},
        {0x48, 4, type1, "Step-In"},       {0x5C, 5, type1, "Step-In"},
        {0x60, 6, type1, "Step-Out"},      {0x7F, 7, type1, "Step-Out"},
        {0x80, 8, type2, "Read Sector"},   {0x9E, 9, type2, "Read Sectors"},
        {0xA1, 10, type2, "Write Sector"}, {0xBF, 11, type2, "Write Sector"},
        {0xC4, 12, type3, "Read Address"}, {0xD0, 13, type4, "Force Interrupt"},
        {0xDF, 13, type4, "Force Interrupt"}, {0xE4, 14, type3, "Read Track"},
        {0xF0, 15, type3, "Write Track"},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fdc_command_group_of(c.command), c.group) << int{c.command};
        EXPECT_EQ(fdc_command_type_of(c.command), c.type) << int{c.command};
        // The name is looked up by group alone, so 0x2A and 0x35 both give Step, and 0xD0 and 0xDF
        // both give Force Interrupt.
        EXPECT_STREQ(fdc_command_name(fdc_command_group_of(c.command)), c.name) << int{c.command};
    }
}

TEST_F(FdcPorts, ResetReturnsEveryRegisterToZeroAndRemovesTheDisk) {
    // Before the reset, every register is written, the head is moved and a transfer is started, so
    // a zero afterwards can only come from the reset.
    std::vector<uint8_t> bytes(disk_image_size, 0x11);
    ASSERT_TRUE(load_disk_image_bytes(bytes.data(), bytes.size()).ok);
    run({seek_to(9), command(seek), command(step_in)});
    fdc_sector_write(3);
    fdc_control_write(0x10);
    fdc_track_write(7);
    fdc_command_write(read_sector);
    fdc_data_read();
    fdc_status_read();

    reset_fdc_state();
    EXPECT_EQ(disk_image, nullptr);
    // clang-format off
    const uint32_t registers[] = {
        fdc.fdc_status,   fdc.fdc_type1,         fdc.fdc_data,          fdc.fdc_control,
        fdc.fdc_sector,   fdc.fdc_command,       fdc.fdc_track_written, static_cast<uint32_t>(fdc.fdc_track),
        fdc.fdc_position, fdc.fdc_command_group, fdc.fdc_step_in,       static_cast<uint32_t>(fdc.fdc_remaining)};
    // The failure message names the array position; fdc_track and fdc_remaining are signed, hence
    // their casts.
    for (size_t i = 0; i < std::size(registers); ++i)
        EXPECT_EQ(registers[i], 0u) << "register " << i;
    // clang-format on
}

}  // namespace
}  // namespace kelvo
