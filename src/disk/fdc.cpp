// The floppy controller's registers and port handlers.
#include "disk/disk.h"
#include "z80/z80.h"

namespace kelvo {

FdcState fdc;

namespace {

constexpr uint8_t status_busy = 0x01;
constexpr uint8_t status_index = 0x02;   // data request after Read Sector
constexpr uint8_t status_track0 = 0x04;  // lost data after Read Sector
constexpr uint8_t status_write_protect = 0x40;
constexpr int32_t last_track = 79;

constexpr uint32_t group_read_sector = 8;

void step_in() {
    if (fdc.fdc_track < last_track) ++fdc.fdc_track;
}

void step_out() {
    if (fdc.fdc_track != 0) --fdc.fdc_track;
}

void end_type1_command() {
    fdc.fdc_status &= ~status_busy;
    fdc.fdc_type1 = 1;
}

void start_read_sector() {
    const uint32_t side = (fdc.fdc_control >> 4) & 1;
    // Sector 0 gives a position below the image; it wraps to a huge value and reads as 0xFF.
    fdc.fdc_position = ((static_cast<uint32_t>(fdc.fdc_track) * 2 + side) * 9 + fdc.fdc_sector - 1u) *
                   static_cast<uint32_t>(disk_sector_size);
    fdc.fdc_status |= status_busy | status_index;
    fdc.fdc_remaining = static_cast<int32_t>(disk_sector_size);
    fdc.fdc_type1 = 0;
}

}  // namespace

void fdc_command_write(uint8_t value) {
    io_byte = value;
    fdc.fdc_command = value;
    fdc.fdc_command_group = value >> 4;
    switch (fdc.fdc_command_group) {
        case 0:  // Restore
            fdc.fdc_track = 0;
            end_type1_command();
            break;
        case 1:  // Seek: no limit, so a track above 79 can be reached
            fdc.fdc_track = fdc.fdc_data;
            end_type1_command();
            break;
        case 2:
        case 3:  // Step, in the direction of the last Step-In or Step-Out
            if (fdc.fdc_step_in)
                step_in();
            else
                step_out();
            end_type1_command();
            break;
        case 4:
        case 5:
            step_in();
            fdc.fdc_step_in = 1;
            end_type1_command();
            break;
        case 6:
        case 7:
            step_out();
            fdc.fdc_step_in = 0;
            end_type1_command();
            break;
        case group_read_sector: start_read_sector(); break;
        case 13:  // Force Interrupt
            end_type1_command();
            break;
        default:  // multi-sector read, writes, Read Address, Read/Write Track: recorded only
            break;
    }
}

uint8_t fdc_status_read() {
    fdc.fdc_status |= status_write_protect;
    if (fdc.fdc_type1) {
        if (fdc.fdc_track == 0)
            fdc.fdc_status |= status_track0;
        else
            fdc.fdc_status &= ~status_track0;
        fdc.fdc_status ^= status_index;
    } else {
        fdc.fdc_status &= ~status_track0;
    }
    return io_byte = fdc.fdc_status;
}

void fdc_track_write(uint8_t value) {
    fdc.fdc_track_written = io_byte = value;
}

uint8_t fdc_track_read() {
    return io_byte = static_cast<uint8_t>(fdc.fdc_track);
}

void fdc_sector_write(uint8_t value) {
    fdc.fdc_sector = io_byte = value;
}

uint8_t fdc_sector_read() {
    return io_byte = fdc.fdc_sector;
}

void fdc_data_write(uint8_t value) {
    fdc.fdc_data = io_byte = value;
}

uint8_t fdc_data_read() {
    if (fdc.fdc_command_group != group_read_sector) return io_byte = 0xFF;
    uint8_t result = 0;
    if (disk_image) {
        result = fdc.fdc_position < disk_image_size ? disk_image[fdc.fdc_position] : 0xFF;
        ++fdc.fdc_position;
    }
    // Only the 512th read ends the sector; later reads leave the status alone.
    if (fdc.fdc_remaining > 0 && --fdc.fdc_remaining == 0) fdc.fdc_status &= ~(status_busy | status_index);
    return io_byte = result;
}

void fdc_control_write(uint8_t value) {
    fdc.fdc_control = io_byte = value;
}

uint8_t fdc_control_read() {
    return io_byte = fdc.fdc_control;
}

void reset_fdc_state() {
    fdc = FdcState{};
    install_disk_image(nullptr);
}

}  // namespace kelvo
