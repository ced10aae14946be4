// The changed-rows watch: what each row of the watched surface was last drawn from, so that a
// front end shows only the rows whose pixels changed.
#include <cstring>
#include <vector>

#include "video/changed_rows.h"
#include "video/video.h"

namespace kelvo {

namespace {

struct row_inputs {
    uint64_t backdrop;
    uint32_t m;
    uint32_t first_word;  // the row's first 32-bit word as the output stage wrote it
    uint8_t shown[296];
};

// Touched only by the drawing thread, which holds the surface lock.
struct watch_state {
    const uint8_t* base = nullptr;
    int pitch = 0;
    std::vector<row_inputs> drawn;
    bool known[surface_height] = {};
    bool changed[surface_height] = {};
    bool written[surface_height] = {};  // by the output stage, this frame
    bool overlay_now = false;
    bool overlay_before = false;
    // Set for a frame begun by `begin_watched_frame`, whose end takes the border on or off.
    bool reuse_rows = false;
};

watch_state watch;

int row_of(const void* address) {
    if (!watch.base) return -1;
    const std::ptrdiff_t offset = static_cast<const uint8_t*>(address) - watch.base;
    if (offset < 0 || offset % watch.pitch != 0 || offset / watch.pitch >= surface_height)
        return -1;
    return static_cast<int>(offset / watch.pitch);
}

}  // namespace

void watch_surface(const uint8_t* base, int pitch) {
    watch.base = base;
    watch.pitch = pitch;
    watch.drawn.assign(surface_height, {});
    std::fill_n(watch.known, surface_height, false);
    std::fill_n(watch.changed, surface_height, true);
    std::fill_n(watch.written, surface_height, false);
    watch.overlay_now = watch.overlay_before = false;
    watch.reuse_rows = false;
}

void unwatch_surface(const uint8_t* base) {
    if (watch.base == base) reset_surface_watch();
}

void reset_surface_watch() { watch = {}; }

const uint8_t* watched_surface() { return watch.base; }

void begin_watched_frame() { watch.reuse_rows = watch.base != nullptr; }

void take_changed_rows(bool (&rows)[surface_height]) {
    // The border switched on or off changes the covered pixels of every row it covers.
    const bool all = watch.overlay_now != watch.overlay_before;
    for (int y = 0; y < surface_height; ++y) {
        rows[y] = rows[y] || all || watch.changed[y];
        watch.changed[y] = false;
        watch.written[y] = false;
    }
    watch.overlay_before = watch.overlay_now;
    watch.overlay_now = false;
    watch.reuse_rows = false;
}

namespace rows {

uint32_t* note_output(const uint8_t* row, uint32_t m, uint64_t backdrop, bool& unchanged) {
    unchanged = false;
    const int y = row_of(row);
    if (y < 0) return nullptr;
    row_inputs& drawn = watch.drawn[y];
    const uint8_t* shown = line_buffer + 20;
    const bool same = watch.known[y] && drawn.m == m && drawn.backdrop == backdrop &&
                      std::memcmp(drawn.shown, shown, sizeof drawn.shown) == 0;
    if (same && watch.reuse_rows) {
        unchanged = true;
        return &drawn.first_word;
    }
    watch.written[y] = true;
    if (!same) {
        drawn.m = m;
        drawn.backdrop = backdrop;
        std::memcpy(drawn.shown, shown, sizeof drawn.shown);
        watch.known[y] = true;
        watch.changed[y] = true;
    }
    return &drawn.first_word;
}

bool overlay_ran_before(const void* surface) {
    return surface == watch.base && watch.base && watch.overlay_before;
}

bool holds_overlay(const void* surface, int y) {
    return watch.reuse_rows && overlay_ran_before(surface) && !watch.written[y];
}

void note_overlay(const void* surface) {
    if (surface == watch.base && watch.base) watch.overlay_now = true;
}

void note_overlay_row(const void* surface, int y) {
    if (surface == watch.base && watch.base) watch.changed[y] = true;
}

}  // namespace rows

}  // namespace kelvo
