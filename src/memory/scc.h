// The SCC inside the memory folder: what the Konami SCC mapper needs of the chip.
#pragma once

#include <cstdint>

namespace kelvo {

struct SccState;

// A processor write into the SCC's 2 KB window; `offset` is the address within it (0-0x7FF).
void scc_write(SccState& scc, uint16_t offset, uint8_t value);
// What the processor reads at `offset` of the window (waveforms read back; the rest 0xFF).
uint8_t scc_read(const SccState& scc, uint16_t offset);

}  // namespace kelvo
