// Disk images of any size, then any sequence of controller port accesses against the image.
// Input: 1 byte choosing where the image comes from, then port operations of 2 bytes each
// (port 0xD0-0xD4 and direction from the first, the value from the second).
#include <memory>

#include "disk/disk.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::reset_fdc_state();
    kelvo_fuzz::input_reader in(data, size);
    const uint8_t source = in.byte();
    if (source & 1) {
        // The rest of the input as a .dsk file: almost always refused, which must change nothing.
        const kelvo::disk_result r = kelvo::load_disk_image_bytes(in.rest(), in.rest_size());
        if (r.ok != (in.rest_size() == kelvo::disk_image_size)) __builtin_trap();
        if (!r.ok && kelvo::disk_image != nullptr) __builtin_trap();
    }
    if (source & 2) {
        // A patterned image so that reads have something to deliver.
        auto image = std::make_unique<uint8_t[]>(kelvo::disk_image_size);
        for (size_t i = 0; i < kelvo::disk_image_size; ++i) image[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        kelvo::install_disk_image(std::move(image));
    }
    while (!in.empty()) {
        const uint8_t op = in.byte();
        const uint8_t value = in.byte();
        switch (op % 10) {
            case 0: kelvo::fdc_command_write(value); break;
            case 1: kelvo::fdc_status_read(); break;
            case 2: kelvo::fdc_track_write(value); break;
            case 3: kelvo::fdc_track_read(); break;
            case 4: kelvo::fdc_sector_write(value); break;
            case 5: kelvo::fdc_sector_read(); break;
            case 6: kelvo::fdc_data_write(value); break;
            case 7:
                // Reads come in bursts, as a sector transfer does.
                for (int i = 0; i <= value; ++i) kelvo::fdc_data_read();
                break;
            case 8: kelvo::fdc_control_write(value); break;
            case 9: kelvo::fdc_control_read(); break;
        }
    }
    return 0;
}
