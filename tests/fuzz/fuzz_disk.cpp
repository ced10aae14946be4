// Disk images of any size, then any sequence of controller port accesses against the image.
// Input: 1 byte choosing the disk, then port operations of 2 bytes each (port 0xD0-0xD4 and
// direction from the first, the value from the second). Choice bit 1 inserts a patterned disk
// (single-sided when bit 2 is set too); bit 0 then offers the rest of the input as a .dsk file,
// which must be refused unless it has exactly one of the disk sizes, and a refusal must leave
// the disk and the controller alone.
#include <memory>
#include <vector>

#include "disk/disk.h"
#include "fuzz_support.h"

namespace {

using namespace kelvo;

const std::vector<uint8_t>& pattern() {
    // clang-format off
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes(disk_image_size);
        for (size_t i = 0; i < disk_image_size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        return bytes;
    }();
    // clang-format on
    return image;
}

struct registers {
    uint8_t status, type1, data, control, sector, command, track_written;
    int32_t track;
    uint32_t position, group, step_in;
    int32_t remaining;
    bool operator==(const registers&) const = default;
};

registers now() {
    return {fdc.fdc_status,   fdc.fdc_type1,         fdc.fdc_data,          fdc.fdc_control,
            fdc.fdc_sector,   fdc.fdc_command,       fdc.fdc_track_written, fdc.fdc_track,
            fdc.fdc_position, fdc.fdc_command_group, fdc.fdc_step_in,       fdc.fdc_remaining};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_fdc_state();
    kelvo_fuzz::input_reader in(data, size);
    const uint8_t source = in.byte();
    const std::vector<uint8_t>& patterned = pattern();
    const size_t patterned_size = source & 4 ? single_sided_disk_image_size : disk_image_size;
    if (source & 2) {
        auto image = std::make_unique<uint8_t[]>(patterned_size);
        std::memcpy(image.get(), patterned.data(), patterned_size);
        install_disk_image(std::move(image), patterned_size);
    }
    if (source & 1) {
        const uint8_t* disk_before = disk_image;
        const registers before = now();
        const disk_result r = load_disk_image_bytes(in.rest(), in.rest_size());
        kelvo_fuzz::require(r.ok == is_disk_image_size(in.rest_size()),
                            "size check of a .dsk file");
        if (!r.ok) {
            kelvo_fuzz::require(disk_image == disk_before, "a refused .dsk file replaced the disk");
            kelvo_fuzz::require(now() == before, "a refused .dsk file changed the controller");
            kelvo_fuzz::require(!r.message.empty(), "a refused .dsk file without a message");
        }
    }
    const bool patterned_disk = disk_image != nullptr && (source & 3) == 2;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        const uint8_t value = in.byte();
        switch (op % 10) {
            case 0: fdc_command_write(value); break;
            case 1: fdc_status_read(); break;
            case 2: fdc_track_write(value); break;
            case 3: fdc_track_read(); break;
            case 4: fdc_sector_write(value); break;
            case 5: fdc_sector_read(); break;
            case 6: fdc_data_write(value); break;
            case 7: {
                // Reads come in bursts, as a sector transfer does. Without a disk they give 0.
                for (int i = 0; i <= value; ++i) {
                    const uint8_t b = fdc_data_read();
                    if (!disk_image && fdc.fdc_command_group == 8)
                        kelvo_fuzz::require(b == 0, "a read without a disk");
                }
                break;
            }
            case 8: fdc_control_write(value); break;
            case 9: fdc_control_read(); break;
        }
        kelvo_fuzz::require(fdc.fdc_remaining >= 0 && fdc.fdc_remaining <= 512,
                            "transfer count outside a sector");
        kelvo_fuzz::require(fdc.fdc_track >= 0 && fdc.fdc_track <= 255,
                            "head outside the tracks a Seek can reach");
    }
    if (patterned_disk)
        kelvo_fuzz::require(std::memcmp(disk_image, patterned.data(), patterned_size) == 0,
                            "the controller wrote into the disk");
    return 0;
}
