// Sector 0 of every mounted image: an MSX-DOS boot sector for a double-sided 720 KB disk.
#include "disk/disk.h"

namespace kelvo {

// The disk ROM loads this sector at 0xC000 and calls offset 0x1E twice: first with carry clear
// while it sets itself up, then with carry set to start a system. This disk carries none, so both
// calls return and the disk ROM goes on to Disk BASIC, as with any MSX-DOS disk without
// MSXDOS.SYS. Bytes not listed are zero; there is no 0x55 0xAA signature, as on MSX disks.
// clang-format off
const uint8_t boot_sector_template[512] = {
    0xEB, 0xFE, 0x90,                         // jump
    'K', 'E', 'L', 'V', 'O', 'M', 'N', 'T',   // OEM name
    0x00, 0x02,                               // 512 bytes per sector
    0x02,                                     // 2 sectors per cluster
    0x01, 0x00,                               // 1 reserved sector
    0x02,                                     // 2 FATs
    0x70, 0x00,                               // 112 root directory entries
    0xA0, 0x05,                               // 1440 sectors
    0xF9,                                     // media: double-sided, 80 tracks, 9 sectors
    0x03, 0x00,                               // 3 sectors per FAT
    0x09, 0x00,                               // 9 sectors per track
    0x02, 0x00,                               // 2 heads
    0x00, 0x00,                               // no hidden sectors
    0xD0,                                     // 0x1E: ret nc
    0xC9,                                     //       ret
    0x00, 0x00, 0x00, 0x00,                   // no "VOL_ID": not an MSX-DOS 2 disk
    // Never executed. Tools that check FAT volumes want this extended record and its label.
    0x00, 0x00,                               // drive number, reserved
    0x29,                                     // extended record present
    0x15, 0x12, 0x26, 0x20,                   // serial number
    'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ',
    'F', 'A', 'T', '1', '2', ' ', ' ', ' ',
};
// clang-format on

}  // namespace kelvo
