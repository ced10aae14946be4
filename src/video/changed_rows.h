// How the renderers report what they wrote to the changed-rows watch. Private to the video folder.
#pragma once

#include <cstdint>

namespace kelvo::rows {

// The output stage is about to write the present `line_buffer` at `row` with multiplier `m` and
// backdrop entry `backdrop`. True when the row already holds exactly those pixels and need not
// be written; `first_word` then receives the row's first word as it was written.
bool note_output(const uint8_t* row, uint32_t m, uint64_t backdrop, uint32_t& first_word);
// The first 32-bit word the output stage wrote at `row`, kept for a row that is not written again
// (the border may have covered that pixel since).
void note_first_word(const uint8_t* row, uint32_t first_word);
// The border overlay ran over the watched surface at `surface` in the frame before this one.
bool overlay_ran_before(const void* surface);
// Row `y` of the surface at `surface` still holds the border pixels the overlay laid over it in
// the frame before: the row was not written since, in a frame begun as watched.
bool holds_overlay(const void* surface, int y);
// The border overlay ran over the surface at `surface`.
void note_overlay(const void* surface);
// The border overlay wrote other pixels than before into row `y` of the surface at `surface`.
void note_overlay_row(const void* surface, int y);

}  // namespace kelvo::rows
