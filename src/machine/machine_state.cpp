// The machine's memories. Data only, so that any device test can link against them.
#include "machine/machine.h"

namespace kelvo {

alignas(64) uint8_t ram[65536];
alignas(64) uint8_t vram[16384];
alignas(64) uint8_t main_rom[32768];
alignas(64) uint8_t disk_rom[16384];
alignas(64) uint8_t empty_page[8192];

}  // namespace kelvo
