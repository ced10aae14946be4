// Inside the memory folder: how the loader hands an accepted image to the bank switching.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/memory.h"

namespace kelvo {

// Takes a borrowed image of `size` bytes, padded with 0xFF to a whole number of 16 KB, as a
// cartridge of `type` (not `plain`): power-on registers, pages 2-5 of slot 1 switched in.
void attach_mapper(uint8_t* image, size_t size, mapper_type type);
// Whether `page` is the page that shows the SCC's window.
bool is_scc_page(const uint8_t* page);
// Forgets the image: `cartridge` back to a plain power-on record (slot 1 is the caller's).
void detach_mapper();

}  // namespace kelvo
