// The floppy controller's registers and port handlers.
#include "disk/disk.h"
#include "z80/z80.h"

namespace kelvo {

uint8_t fdc_status;
uint8_t fdc_type1;
uint8_t fdc_data;
uint8_t fdc_control;
uint8_t fdc_sector;
uint8_t fdc_command;
uint8_t fdc_track_written;
int32_t fdc_track;
uint32_t fdc_position;
uint32_t fdc_command_group;
uint32_t fdc_step_in;
int32_t fdc_remaining;

namespace {

constexpr uint8_t status_busy = 0x01;
constexpr uint8_t status_index = 0x02;   // data request after Read Sector
constexpr uint8_t status_track0 = 0x04;  // lost data after Read Sector
constexpr uint8_t status_write_protect = 0x40;
constexpr int32_t last_track = 79;

constexpr uint32_t group_read_sector = 8;

void step_in() {
    if (fdc_track < last_track) ++fdc_track;
}

void step_out() {
    if (fdc_track != 0) --fdc_track;
}

void end_type1_command() {
    fdc_status &= ~status_busy;
    fdc_type1 = 1;
}

void start_read_sector() {
    const uint32_t side = (fdc_control >> 4) & 1;
    // Sector 0 gives a position below the image; it wraps to a huge value and reads as 0xFF.
    fdc_position = ((static_cast<uint32_t>(fdc_track) * 2 + side) * 9 + fdc_sector - 1u) *
                   static_cast<uint32_t>(disk_sector_size);
    fdc_status |= status_busy | status_index;
    fdc_remaining = static_cast<int32_t>(disk_sector_size);
    fdc_type1 = 0;
}

}  // namespace

void fdc_command_write(uint8_t value) {
    io_byte = value;
    fdc_command = value;
    fdc_command_group = value >> 4;
    switch (fdc_command_group) {
        case 0:  // Restore
            fdc_track = 0;
            end_type1_command();
            break;
        case 1:  // Seek: no limit, so a track above 79 can be reached
            fdc_track = fdc_data;
            end_type1_command();
            break;
        case 2:
        case 3:  // Step, in the direction of the last Step-In or Step-Out
            if (fdc_step_in)
                step_in();
            else
                step_out();
            end_type1_command();
            break;
        case 4:
        case 5:
            step_in();
            fdc_step_in = 1;
            end_type1_command();
            break;
        case 6:
        case 7:
            step_out();
            fdc_step_in = 0;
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
    fdc_status |= status_write_protect;
    if (fdc_type1) {
        if (fdc_track == 0)
            fdc_status |= status_track0;
        else
            fdc_status &= ~status_track0;
        fdc_status ^= status_index;
    } else {
        fdc_status &= ~status_track0;
    }
    return io_byte = fdc_status;
}

void fdc_track_write(uint8_t value) {
    fdc_track_written = io_byte = value;
}

uint8_t fdc_track_read() {
    return io_byte = static_cast<uint8_t>(fdc_track);
}

void fdc_sector_write(uint8_t value) {
    fdc_sector = io_byte = value;
}

uint8_t fdc_sector_read() {
    return io_byte = fdc_sector;
}

void fdc_data_write(uint8_t value) {
    fdc_data = io_byte = value;
}

uint8_t fdc_data_read() {
    if (fdc_command_group != group_read_sector) return io_byte = 0xFF;
    uint8_t result = 0;
    if (disk_image) {
        result = fdc_position < disk_image_size ? disk_image[fdc_position] : 0xFF;
        ++fdc_position;
    }
    // Only the 512th read ends the sector; later reads leave the status alone.
    if (fdc_remaining > 0 && --fdc_remaining == 0) fdc_status &= ~(status_busy | status_index);
    return io_byte = result;
}

void fdc_control_write(uint8_t value) {
    fdc_control = io_byte = value;
}

uint8_t fdc_control_read() {
    return io_byte = fdc_control;
}

void reset_fdc_state() {
    fdc_status = fdc_type1 = fdc_data = fdc_control = fdc_sector = fdc_command = 0;
    fdc_track_written = 0;
    fdc_track = 0;
    fdc_position = fdc_command_group = fdc_step_in = 0;
    fdc_remaining = 0;
    install_disk_image(nullptr);
}

}  // namespace kelvo
