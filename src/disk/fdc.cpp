// The floppy controller's registers and port handlers.
#include "disk/disk.h"

namespace kelvo {

FdcState fdc;

namespace {

constexpr int32_t last_track = 79;

void step_in() {
    if (fdc.fdc_track < last_track) ++fdc.fdc_track;
}

void step_out() {
    if (fdc.fdc_track != 0) --fdc.fdc_track;
}

void end_type1_command() {
    fdc.fdc_status &= ~fdc_status_busy;
    fdc.fdc_type1 = 1;
}

void start_read_sector() {
    const uint32_t side = (fdc.fdc_control >> 4) & 1;
    const uint32_t sides = disk_image_length == single_sided_disk_image_size ? 1 : 2;
    fdc.fdc_type1 = 0;
    if (side >= sides) {
        // No sector has side 1 in its address: the search ends without a transfer, and data
        // reads find nothing (a position past the image reads as 0xFF).
        fdc.fdc_position = static_cast<uint32_t>(disk_image_length);
        fdc.fdc_remaining = 0;
        fdc.fdc_status &= ~(fdc_status_busy | fdc_status_index);
        fdc.fdc_status |= fdc_status_record_not_found;
        return;
    }
    // Sector 0 gives a position below the image; it wraps to a huge value and reads as 0xFF.
    fdc.fdc_position =
        ((static_cast<uint32_t>(fdc.fdc_track) * sides + side) * 9 + fdc.fdc_sector - 1u) *
        static_cast<uint32_t>(disk_sector_size);
    fdc.fdc_status |= fdc_status_busy | fdc_status_index;
    fdc.fdc_remaining = static_cast<int32_t>(disk_sector_size);
}

}  // namespace

void fdc_command_write(uint8_t value) {
    fdc.fdc_command = value;
    fdc.fdc_command_group = fdc_command_group_of(value);
    // Record not found belongs to the command that set it.
    fdc.fdc_status &= ~fdc_status_record_not_found;
    switch (fdc.fdc_command_group) {
        case fdc_group_restore: fdc.fdc_track = 0; break;
        // No limit, so a track above 79 can be reached.
        case fdc_group_seek: fdc.fdc_track = fdc.fdc_data; break;
        // Step goes the way the last Step-In or Step-Out went.
        case fdc_group_step:
        case fdc_group_step + 1:
            if (fdc.fdc_step_in) step_in();
            else step_out();
            break;
        case fdc_group_step_in:
        case fdc_group_step_in + 1:
            step_in();
            fdc.fdc_step_in = 1;
            break;
        case fdc_group_step_out:
        case fdc_group_step_out + 1:
            step_out();
            fdc.fdc_step_in = 0;
            break;
        case fdc_group_read_sector: start_read_sector(); break;
        default:  // multi-sector read, writes, Read Address, Read/Write Track: recorded only
            break;
    }
    // Every head move, and Force Interrupt, ends at once.
    const fdc_command_type type = fdc_command_type_of(value);
    if (type == fdc_command_type::type1 || type == fdc_command_type::type4) end_type1_command();
}

uint8_t fdc_status_read() {
    fdc.fdc_status |= fdc_status_write_protect;
    if (fdc.fdc_type1) {
        if (fdc.fdc_track == 0) fdc.fdc_status |= fdc_status_track0;
        else fdc.fdc_status &= ~fdc_status_track0;
        fdc.fdc_status ^= fdc_status_index;
    } else {
        fdc.fdc_status &= ~fdc_status_track0;
    }
    return fdc.fdc_status;
}

void fdc_track_write(uint8_t value) { fdc.fdc_track_written = value; }

uint8_t fdc_track_read() { return static_cast<uint8_t>(fdc.fdc_track); }

void fdc_sector_write(uint8_t value) { fdc.fdc_sector = value; }

uint8_t fdc_sector_read() { return fdc.fdc_sector; }

void fdc_data_write(uint8_t value) { fdc.fdc_data = value; }

uint8_t fdc_data_read() {
    if (fdc.fdc_command_group != fdc_group_read_sector) return 0xFF;
    uint8_t result = 0;
    if (disk_image) {
        result = fdc.fdc_position < disk_image_length ? disk_image[fdc.fdc_position] : 0xFF;
        ++fdc.fdc_position;
    }
    // Only the 512th read ends the sector; later reads leave the status alone.
    if (fdc.fdc_remaining > 0 && --fdc.fdc_remaining == 0)
        fdc.fdc_status &= ~(fdc_status_busy | fdc_status_index);
    return result;
}

void fdc_control_write(uint8_t value) { fdc.fdc_control = value; }

uint8_t fdc_control_read() { return fdc.fdc_control; }

void reset_fdc_state() {
    fdc = FdcState{};
    install_disk_image(nullptr);
}

}  // namespace kelvo
