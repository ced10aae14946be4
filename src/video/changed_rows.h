// How the renderers report what they wrote to the changed-rows watch. Private to the video folder.
#pragma once

#include <cstdint>

namespace kelvo::rows {

// The output stage is about to write the present `line_buffer` at `row` with multiplier `m` and
// backdrop entry `backdrop`. Gives the place that keeps the row's first word as written (the
// border may cover that pixel later), or null for a row of no watched surface. `unchanged` is
// set when the row already holds exactly those pixels and need not be written; the word kept
// there is then the row's.
uint32_t* note_output(const uint8_t* row, uint32_t m, uint64_t backdrop, bool& unchanged);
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
