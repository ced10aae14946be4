// The changed-rows watch: after each frame it names exactly the rows whose pixels differ from
// the frame before.
#include <gtest/gtest.h>

#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "video_fixture.h"

namespace kelvo::test {
namespace {

constexpr int rows_drawn = 8;
// Where MSX line 0 is in a frame: the border covers only the backdrop at the sides of the rows.
constexpr int first_row = 48;

// Draws rows 48-55 of a 32-bit surface as MSX lines 0-3 (even rows by `render_line`, odd rows
// again with half the multiplier), optionally with the border, as the frame driver does: rows
// drawn from unchanged inputs are not written again. Reports the rows the watch names, next to
// the rows whose pixels really changed, and keeps a reference frame drawn whole, unwatched.
struct watched_frame {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(surface_width * surface_height, 0);
    std::vector<uint32_t> before;
    std::vector<uint32_t> reference;

    static void draw_rows(std::vector<uint32_t>& into, bool border) {
        auto* surface = reinterpret_cast<uint8_t*>(into.data());
        uint32_t row_colours[surface_height] = {};
        for (int i = 0; i < rows_drawn; ++i) {
            const int y = first_row + i;
            frame_state.current_line = i / 2;
            frame_state.line_pointer = reinterpret_cast<uint8_t*>(into.data() + y * surface_width);
            frame_state.line_multiplier = (i & 1 ? 64 : 128) * 0x01010101u;
            (i & 1) ? render_line_again() : render_line();
            row_colours[y] = last_row_word();
        }
        if (border) {
            apply_tv_border(surface, surface_width, row_colours, {212, 208, 200});
        } else {
            clear_tv_border(surface, surface_width, row_colours);
        }
    }

    void draw(bool border, std::vector<int>& named, std::vector<int>& really) {
        before = pixels;
        begin_watched_frame();
        draw_rows(pixels, border);
        bool rows[surface_height] = {};
        take_changed_rows(rows);
        reference.assign(pixels.size(), 0);
        draw_rows(reference, border);
        named.clear();
        really.clear();
        for (int y = 0; y < surface_height; ++y) {
            if (rows[y]) named.push_back(y);
            if (!std::equal(pixels.begin() + y * surface_width,
                            pixels.begin() + (y + 1) * surface_width,
                            before.begin() + y * surface_width))
                really.push_back(y);
        }
    }
};

TEST(ChangedRows, NamesTheRowsWhosePixelsChanged) {
    reset_video();
    vdp.vdp_register[2] = 6;     // names at 0x1800 (all 0), patterns at 0
    vdp.vdp_register[3] = 0x80;  // colours at 0x2000: white on transparent for name 0
    vdp.vdp_register[7] = 0x04;
    vdp.vram[0x2000] = 0xF0;
    watched_frame frame;
    watch_surface(reinterpret_cast<const uint8_t*>(frame.pixels.data()), surface_width * 4);

    const struct {
        const char* name;
        void (*change)();
        bool border;
        std::vector<int> named;  // empty: exactly the rows that really changed; {-1}: every row
    } steps[] = {
        // clang-format off
        {"first frame: every row", [] {}, false, {-1}},
        {"nothing changed", [] {}, false, {}},
        {"a pattern byte of line 2 shows in rows 52 and 53", [] { vdp.vram[2] = 0xF0; }, false, {52, 53}},
        {"a new backdrop changes every drawn row", [] { vdp.vdp_register[7] = 0x05; }, false, {48, 49, 50, 51, 52, 53, 54, 55}},
        {"the border switched on", [] {}, true, {-1}},
        {"the border again over the same rows", [] {}, true, {}},
        {"a pattern change in rows the border covers at their sides", [] { vdp.vram[0] = 0x0F; }, true, {48, 49}},
        {"the border switched off", [] {}, false, {-1}},
        {"nothing changed without the border", [] {}, false, {}},
        {"the border on again", [] {}, true, {-1}},
        {"a change beside rows left as they were", [] { vdp.vram[3] = 0xFF; }, true, {54, 55}},
        // clang-format on
    };
    std::vector<int> named, really;
    for (const auto& step : steps) {
        step.change();
        frame.draw(step.border, named, really);
        if (step.named == std::vector<int>{-1}) {
            EXPECT_EQ(named.size(), static_cast<size_t>(surface_height)) << step.name;
        } else {
            EXPECT_EQ(named, step.named) << step.name;
        }
        // Whatever it names, it never misses a row that changed.
        for (const int y : really)
            EXPECT_TRUE(std::find(named.begin(), named.end(), y) != named.end())
                << step.name << ", row " << y;
        // Rows left unwritten hold what writing them would give, border or not.
        for (int y = first_row; y < first_row + rows_drawn; ++y)
            EXPECT_TRUE(std::equal(frame.pixels.begin() + y * surface_width,
                                   frame.pixels.begin() + (y + 1) * surface_width,
                                   frame.reference.begin() + y * surface_width))
                << step.name << ", row " << y;
    }
    watch_surface(nullptr, 0);
}

// A surface the watch no longer follows is drawn whole, even when new memory takes the old one's
// place; a watch on another surface is not disturbed by forgetting this one.
TEST(ChangedRows, ForgottenSurfaceIsDrawnWhole) {
    const struct {
        const char* name;
        void (*forget)(const uint8_t* base);
        bool still_watched;
    } cases[] = {
        // clang-format off
        {"unwatched", [](const uint8_t* base) { unwatch_surface(base); }, false},
        {"another surface unwatched", [](const uint8_t*) { static const uint8_t other[1] = {}; unwatch_surface(other); }, true},
        {"watch reset", [](const uint8_t*) { reset_surface_watch(); }, false},
        {"machine reset", [](const uint8_t*) { reset_machine_state(); }, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        reset_video();
        vdp.vdp_register[7] = 0x04;
        watched_frame frame;
        const auto* base = reinterpret_cast<const uint8_t*>(frame.pixels.data());
        watch_surface(base, surface_width * 4);
        std::vector<int> named, really;
        frame.draw(false, named, really);
        c.forget(base);
        EXPECT_EQ(watched_surface(), c.still_watched ? base : nullptr) << c.name;
        if (c.still_watched) continue;
        // Fresh memory at the same place: every row must be written again.
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0u);
        reset_video();
        vdp.vdp_register[7] = 0x04;
        frame.draw(false, named, really);
        EXPECT_EQ(frame.pixels, frame.reference) << c.name;
    }
    watch_surface(nullptr, 0);
}

}  // namespace
}  // namespace kelvo::test
