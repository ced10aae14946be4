// How the renderers report what they wrote to the changed-rows watch. Private to the video folder.
#pragma once

#include <cstdint>

namespace kelvo::rows {

// The output stage wrote the present `line_buffer` at `row` with multiplier `m` and backdrop
// entry `backdrop`.
void note_output(const uint8_t* row, uint32_t m, uint64_t backdrop);
// The border overlay ran over the surface at `surface`.
void note_overlay(const void* surface);
// The border overlay wrote other pixels than before into row `y` of the surface at `surface`.
void note_overlay_row(const void* surface, int y);

}  // namespace kelvo::rows
