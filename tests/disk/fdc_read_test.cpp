// Read Sector: where a transfer starts, when it completes, and what reads outside the image give.
#include <gtest/gtest.h>

#include <vector>

#include "disk/disk.h"

namespace kelvo {
namespace {

// Seek takes its target from the data register, written before the command.
constexpr uint8_t seek = 0x10, read_sector = 0x80, force_interrupt = 0xD0;

// A byte that tells which sector of the image it came from and where in it.
std::vector<uint8_t> numbered_image(uint8_t salt, size_t size = disk_image_size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i / disk_sector_size * 13 + i + salt);
    return bytes;
}

// Side 1 is bit 4 of the control latch; the latch's other bits have no effect.
void start_read(int track, uint8_t control, int sector) {
    // The order matters: Seek uses the data register just written, and Read Sector takes the
    // track, side and sector set before it.
    fdc_data_write(static_cast<uint8_t>(track));
    fdc_command_write(seek);
    fdc_control_write(control);
    fdc_sector_write(static_cast<uint8_t>(sector));
    fdc_command_write(read_sector);
}

std::vector<uint8_t> read_data(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = fdc_data_read();
    return bytes;
}

// Each test starts with a numbered double-sided image loaded, and keeps it to compute the expected
// bytes.
class FdcRead : public ::testing::Test {
protected:
    void SetUp() override {
        reset_fdc_state();
        image = numbered_image(0);
        ASSERT_TRUE(load_disk_image_bytes(image.data(), image.size()).ok);
    }
    void TearDown() override { reset_fdc_state(); }

    std::vector<uint8_t> image_bytes(size_t offset, size_t count) const {
        return {image.begin() + static_cast<long>(offset),
                image.begin() + static_cast<long>(offset + count)};
    }

    std::vector<uint8_t> image;
};

TEST_F(FdcRead, SectorStartsAtItsPlaceInTheImageAndCompletesAfter512Reads) {
    struct sector_case {
        int track;
        uint8_t control;
        int sector;
        size_t offset;
    };
    // Offset = ((track * 2 + side) * 9 + sector - 1) * 512. For track 1, side 1, sector 9 that is
    // (3 * 9 + 8) * 512 = 17920. Controls 0xEF and 0x3F show that only bit 4 picks the side.
    const sector_case cases[] = {
        {0, 0x00, 1, 0},
        {0, 0x00, 9, 8 * 512},
        {0, 0x10, 1, 9 * 512},
        {1, 0x10, 9, 17920},
        {40, 0x00, 5, (40 * 2 * 9 + 4) * 512},
        {79, 0x10, 9, disk_image_size - 512},
        {2, 0xEF, 2, (2 * 2 * 9 + 1) * 512},
        {2, 0x3F, 2, ((2 * 2 + 1) * 9 + 1) * 512},
    };
    for (const sector_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "track " << c.track << " control " << int{c.control}
                                          << " sector " << c.sector);
        start_read(c.track, c.control, c.sector);
        // 0x43 is write protect, data request and busy.
        EXPECT_EQ(fdc_status_read(), 0x43);
        EXPECT_EQ(read_data(511), image_bytes(c.offset, 511));
        EXPECT_EQ(fdc_status_read(), 0x43) << "busy until the 512th read";
        EXPECT_EQ(fdc_data_read(), image[c.offset + 511]);
        EXPECT_EQ(fdc_status_read(), 0x40) << "done after the 512th read";
    }
}

TEST_F(FdcRead, ReadsBeyondTheSectorGoOnWithTheNextBytesAndLeaveTheStatus) {
    // 1500 bytes from track 3, side 0, sector 2 run on into sectors 3 and 4, and the status stays
    // 0x40 once the first 512 are done.
    start_read(3, 0x00, 2);
    const size_t offset = (3 * 2 * 9 + 1) * 512;
    EXPECT_EQ(read_data(1500), image_bytes(offset, 1500));
    EXPECT_EQ(fdc_status_read(), 0x40);
}

TEST_F(FdcRead, PositionsOutsideTheImageDeliverFF) {
    struct outside_case {
        const char* name;
        int track;
        uint8_t control;
        int sector;
        size_t inside;  // bytes that still lie inside the image
    };
    // Each case reads inside + 512 bytes: first any bytes still in the image, then 512 of 0xFF.
    // Sector 0 on track 0 starts one sector before the image.
    const outside_case cases[] = {
        {"sector 0 on track 0", 0, 0x00, 0, 0},
        {"sector 10 on the last track", 79, 0x10, 10, 0},
        {"sector 255 on the last track", 79, 0x10, 255, 0},
        {"track 80 set by seek", 80, 0x00, 1, 0},
        {"track 255, side 1, sector 255", 255, 0x10, 255, 0},
        {"past the end of the last sector", 79, 0x10, 9, 512},
    };
    for (const outside_case& c : cases) {
        start_read(c.track, c.control, c.sector);
        const std::vector<uint8_t> got = read_data(c.inside + 512);
        // Every case with bytes inside starts at the last sector, so those bytes are the image's
        // final `inside` bytes.
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<long>(c.inside)),
                  image_bytes(disk_image_size - c.inside, c.inside))
            << c.name;
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + static_cast<long>(c.inside), got.end()),
                  std::vector<uint8_t>(512, 0xFF))
            << c.name;
        EXPECT_EQ(fdc_status_read(), 0x40) << c.name << ": the transfer still completes";
    }
}

TEST_F(FdcRead, SectorZeroOnSideOneReadsTheLastSectorOfSideZero) {
    // Sector 0 counts as the one before sector 1: ((0 * 2 + 1) * 9 + 0 - 1) * 512 = 8 * 512, the
    // last sector of side 0.
    start_read(0, 0x10, 0);
    EXPECT_EQ(read_data(512), image_bytes(8 * 512, 512));
}

TEST_F(FdcRead, ASingleSidedDiskHasSectorsOnSideZeroOnly) {
    // Salt 5 shifts every byte from the fixture's image. Here offsets are (track * 9 + sector - 1)
    // * 512, with no side term.
    image = numbered_image(5, single_sided_disk_image_size);
    ASSERT_TRUE(load_disk_image_bytes(image.data(), image.size()).ok);
    struct sector_case {
        int track, sector;
        size_t offset;
    };
    const sector_case cases[] = {
        {0, 1, 0},
        {0, 9, 8 * 512},
        {1, 1, 9 * 512},
        {40, 5, (40 * 9 + 4) * 512},
        {79, 9, single_sided_disk_image_size - 512},
    };
    for (const sector_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "track " << c.track << " sector " << c.sector);
        start_read(c.track, 0x00, c.sector);
        EXPECT_EQ(fdc_status_read(), 0x43);
        EXPECT_EQ(read_data(512), image_bytes(c.offset, 512));
        EXPECT_EQ(fdc_status_read(), 0x40);
    }

    // Side 1: the search ends at once with record not found, and there is no data.
    start_read(3, 0x10, 2);
    EXPECT_EQ(fdc_status_read(), fdc_status_write_protect | fdc_status_record_not_found);
    EXPECT_EQ(read_data(512), std::vector<uint8_t>(512, 0xFF));
    // The record-not-found status outlasts the 512 reads; only a new command clears it.
    EXPECT_EQ(fdc_status_read(), fdc_status_write_protect | fdc_status_record_not_found);
    // The next command clears it, and side 0 reads again.
    start_read(3, 0x00, 2);
    EXPECT_EQ(fdc_status_read(), 0x43);
    EXPECT_EQ(read_data(512), image_bytes((3 * 9 + 1) * 512, 512));
}

TEST_F(FdcRead, AnyOtherCommandEndsTheTransferAndReadSectorRestartsTheCount) {
    // Write Sector stops the data mid-sector but leaves busy in the status. A Read Sector issued
    // after 100 reads needs a full 512 more reads to finish.
    start_read(0, 0x00, 1);
    read_data(100);
    fdc_command_write(0xA0);  // Write Sector: recorded only
    EXPECT_EQ(read_data(3), std::vector<uint8_t>(3, 0xFF));
    EXPECT_EQ(fdc_status_read(), 0x43) << "an ignored command leaves the status";

    fdc_command_write(force_interrupt);
    EXPECT_EQ(fdc_data_read(), 0xFF);

    start_read(0, 0x00, 1);
    read_data(100);
    // The count restarts: 511 reads keep it busy, and the 512th ends it.
    fdc_command_write(read_sector);
    read_data(511);
    EXPECT_EQ(fdc_status_read(), 0x43);
    fdc_data_read();
    EXPECT_EQ(fdc_status_read(), 0x40);
}

TEST_F(FdcRead, DataPortWritesDuringATransferOnlySetTheDataRegister) {
    start_read(0, 0x00, 1);
    read_data(10);
    // The write does not move the transfer, so the next 502 reads continue at offset 10.
    fdc_data_write(0x55);
    EXPECT_EQ(fdc.fdc_data, 0x55);
    EXPECT_EQ(read_data(502), image_bytes(10, 502));
    EXPECT_EQ(fdc_status_read(), 0x40);
}

TEST_F(FdcRead, WithoutADiskASectorIsZerosAndStillCompletes) {
    // Removes the disk SetUp loaded.
    reset_fdc_state();
    start_read(5, 0x10, 3);
    EXPECT_EQ(fdc_status_read(), 0x43);
    EXPECT_EQ(read_data(512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(fdc_status_read(), 0x40);
    // The start for track 5, side 1, sector 3 is (11 * 9 + 2) * 512 = 51712, unchanged after 512
    // reads.
    EXPECT_EQ(fdc.fdc_position, ((5u * 2 + 1) * 9 + 2) * 512) << "the position does not move";
}

TEST_F(FdcRead, ADiskChangeKeepsTheRegistersAndTheTransferReadsTheNewDisk) {
    start_read(7, 0x10, 4);
    read_data(20);
    const uint32_t position = fdc.fdc_position;
    const int32_t remaining = fdc.fdc_remaining;

    // Salt 0x80 makes every byte differ from the first image by 0x80, so the next read shows which
    // disk it came from.
    const std::vector<uint8_t> second = numbered_image(0x80);
    ASSERT_TRUE(load_disk_image_bytes(second.data(), second.size()).ok);

    EXPECT_EQ(fdc.fdc_track, 7);
    EXPECT_EQ(fdc.fdc_sector, 4);
    EXPECT_EQ(fdc.fdc_control, 0x10);
    EXPECT_EQ(fdc.fdc_command_group, 8u);
    EXPECT_EQ(fdc.fdc_position, position);
    EXPECT_EQ(fdc.fdc_remaining, remaining);
    EXPECT_EQ(fdc_data_read(), second[position]);
    EXPECT_NE(second[position], image[position]);
}

}  // namespace
}  // namespace kelvo
