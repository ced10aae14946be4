// The television border: the shape and coding of the generated mask, and the overlay that
// blends it into a frame at both pixel depths.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "host/host.h"
#include "video_fixture.h"

namespace kelvo::test {
namespace {

using coverage_grid = std::vector<std::array<uint8_t, surface_width>>;

// The mask is run-length coded. This expands the runs row by row into a 592 x 480 grid of coverage
// values, and it stops writing once the frame is full, so runs past the last pixel are dropped.
coverage_grid decode_mask() {
    coverage_grid grid(surface_height);
    int pixel = 0;
    for (const border_run run : border_mask()) {
        for (int n = 0; n < run.count && pixel < surface_width * surface_height; ++n, ++pixel)
            grid[pixel / surface_width][pixel % surface_width] = run.coverage;
    }
    return grid;
}

// The mask is decoded once and kept, because several tests read it pixel by pixel.
const coverage_grid& mask_grid() {
    static const coverage_grid grid = decode_mask();
    return grid;
}

// Pixels with any coverage in a straight line from (x, y) inwards, stepping by (dx, dy).
int covered_run(int x, int y, int dx, int dy) {
    // The count stops at the first pixel with zero coverage or at the frame edge. For row 0 from
    // the left it returns 592, since that whole row is covered.
    int n = 0;
    for (; x >= 0 && x < surface_width && y >= 0 && y < surface_height; x += dx, y += dy, ++n) {
        if (mask_grid()[y][x] == 0) break;
    }
    return n;
}

// The runs must tile the frame with no gap or overlap, each with count 1 or more and coverage no
// higher than 137.
TEST(BorderMask, RunsCoverTheFrameExactly) {
    long total = 0;
    const auto runs = border_mask();
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_GE(runs[i].count, 1) << "run " << i;
        // Coverage 128 is the plain border face and values above it are the rim, which overshoots
        // the face; the highest allowed is 137.
        ASSERT_LE(runs[i].coverage, 137) << "run " << i;
        // Runs are as long as they can be: equal neighbours only where a run was split at 255.
        if (i > 0 && runs[i].coverage == runs[i - 1].coverage) {
            ASSERT_EQ(runs[i - 1].count, 255) << "run " << i;
        }
        total += runs[i].count;
    }
    // 592 x 480 = 284160, one coverage value for each surface pixel.
    EXPECT_EQ(total, 592L * 480);
    // Row 0 opens with 262 face pixels, so the first run is cut at the 255 limit.
    EXPECT_EQ(runs[0].coverage, 128);
    EXPECT_EQ(runs[0].count, 255);
}

// The uncovered middle is the 512 x 384 picture at offset (40, 48), the same span the output stage
// checks as picture pixels (x 40-551).
TEST(BorderMask, CoversOnlyTheBorderArea) {
    for (int y = 0; y < surface_height; ++y) {
        for (int x = 0; x < surface_width; ++x) {
            const bool border = y < 48 || y >= 432 || x < 40 || x >= 552;
            if (!border) {
                ASSERT_EQ(mask_grid()[y][x], 0) << "pixel " << x << ", " << y;
            }
        }
    }
}

TEST(BorderMask, CoveredPixelsFollowTheParabolas) {
    int disagreements = 0;
    for (int y = 0; y < surface_height; ++y) {
        for (int x = 0; x < surface_width; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            // The side border is narrowest at the middle row and widens quadratically toward the
            // top and bottom. At cy = 0.5, w = 2.09 + 0.000407 x 239.5² ≈ 25.4 pixels.
            const double w = 2.09 + 0.000407 * (cy - 240) * (cy - 240);
            const double d = 2.09 + 0.000270 * (cx - 296) * (cx - 296);
            const bool rule = cx < w || 592 - cx < w || cy < d || 480 - cy < d;
            // A pixel counts as covered here when its coverage is at least 64, half the face
            // value. That is where the anti-aliased edge crosses the curve.
            if (rule != (mask_grid()[y][x] >= 64)) ++disagreements;
        }
    }
    // Only anti-aliased pixels right at the edge may go either way.
    EXPECT_LE(disagreements, 36);
}

// Each count is checked at a row or column and its mirror, in both directions, and may differ by
// one pixel. The counts shrink from the corners toward the middle, where only three pixels are
// covered.
TEST(BorderMask, CoveredCountsFromEachEdge) {
    const struct {
        int row, count;
        // clang-format off
    } rows[] = {{0, 592}, {5, 196}, {10, 127}, {15, 79}, {20, 40}, {23, 22}, {24, 22},
                {25, 22}, {40, 19}, {60, 16},  {80, 13},  {100, 11}, {120, 9},  {140, 7},
                {160, 5}, {180, 4}, {200, 3},  {220, 3},  {240, 3},  {260, 3}};
    for (const auto& r : rows) {
        for (const int y : {r.row, surface_height - 1 - r.row}) {
            EXPECT_LE(std::abs(covered_run(0, y, 1, 0) - r.count), 1) << "row " << y << " from the left";
            EXPECT_LE(std::abs(covered_run(surface_width - 1, y, -1, 0) - r.count), 1)
                << "row " << y << " from the right";
            // clang-format on
        }
    }
    const struct {
        int column, count;
    } columns[] = {{22, 23}, {30, 22}, {50, 19}, {100, 13}, {150, 9}, {200, 5}, {250, 3}, {296, 3}};
    for (const auto& c : columns) {
        for (const int x : {c.column, surface_width - 1 - c.column}) {
            EXPECT_LE(std::abs(covered_run(x, 0, 0, 1) - c.count), 1)
                << "column " << x << " from the top";
            EXPECT_LE(std::abs(covered_run(x, surface_height - 1, 0, -1) - c.count), 1)
                << "column " << x << " from the bottom";
        }
    }
}

// The published rows of the border, as (coverage, count) runs; a generated mask need not match
// them pixel for pixel, but it must be close everywhere along them.
TEST(BorderMask, SampleRowsAreClose) {
    // Each row's runs must add up to 592 pixels. Every mask pixel may then differ from the listed
    // coverage by at most 32.
    const struct {
        int row;
        std::vector<std::pair<int, int>> runs;
    } rows[] = {
        // clang-format off
        {0, {{128, 262}, {129, 19}, {130, 30}, {129, 19}, {128, 262}}},
        {22, {{128, 20}, {132, 1}, {87, 1}, {44, 1}, {28, 1}, {11, 1}, {4, 1}, {0, 540}, {3, 1},
              {11, 1}, {26, 1}, {43, 1}, {84, 1}, {131, 1}, {128, 20}}},
        {100, {{128, 8}, {131, 1}, {120, 1}, {9, 1}, {0, 570}, {9, 1}, {120, 1}, {131, 1}, {128, 8}}},
        {240, {{130, 1}, {124, 1}, {22, 1}, {0, 586}, {22, 1}, {124, 1}, {130, 1}}},
        // clang-format on
    };
    for (const auto& r : rows) {
        std::vector<int> published;
        for (const auto& [coverage, count] : r.runs)
            published.insert(published.end(), count, coverage);
        ASSERT_EQ(published.size(), 592u) << "row " << r.row;
        for (int x = 0; x < surface_width; ++x) {
            EXPECT_LE(std::abs(mask_grid()[r.row][x] - published[x]), 32)
                << "row " << r.row << ", pixel " << x;
        }
    }
}

// Every pixel falls into one class: 0 is untouched, 1-127 is the anti-aliased edge, 128 is the
// face, and 129 or more is the rim.
TEST(BorderMask, ShareOfEachKindOfCoverage) {
    long zero = 0, edge = 0, face = 0, rim = 0;
    for (const auto& row : mask_grid()) {
        for (const uint8_t c : row) {
            if (c == 0) ++zero;
            else if (c < 128) ++edge;
            else if (c == 128) ++face;
            else ++rim;
        }
    }
    const struct {
        const char* name;
        long measured, published;
    } kinds[] = {{"untouched", zero, 263660},
                 {"edge", edge, 2864},
                 {"face", face, 15314},
                 {"rim", rim, 2322}};
    for (const auto& k : kinds) {
        // Each class must be within 10 % of its listed pixel count.
        EXPECT_NEAR(static_cast<double>(k.measured), k.published, k.published * 0.1) << k.name;
    }
}

// This keeps the top 5, 6 and 5 bits of red, green and blue. For example 212, 208, 200 packs to
// (26 << 11) | (52 << 5) | 25.
uint16_t rgb565(int r, int g, int b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The 32-bit cases fit row + (face − row) × coverage / 128 per channel, clamped to 0-255. For
// example, the rim at 137 over black gives 212 × 137 / 128 ≈ 226. The 16-bit cases use the upper
// half of the row word and widen each channel by shifting: 0xD903 becomes 216, 32, 24, and
// coverage 32 over a black face gives 162, 24, 18.
TEST(TvBorder, PixelFormula) {
    const rgb_colour face{212, 208, 200};
    const rgb_colour white{255, 255, 255};
    const rgb_colour black{0, 0, 0};
    const struct {
        const char* name;
        int depth;
        uint8_t coverage;
        uint32_t row_word;
        rgb_colour face;
        uint32_t expected;
    } cases[] = {
        // clang-format off
        {"32: coverage 64 over black is half the face", 32, 64, 0, face, rgb32(106, 104, 100)},
        {"32: the rim overshoots past the face", 32, 137, 0, face, rgb32(226, 222, 214)},
        {"32: coverage 128 is the face whatever the row", 32, 128, rgb32(9, 200, 77), face, rgb32(212, 208, 200)},
        {"32: coverage 1 is almost the row", 32, 1, rgb32(200, 100, 50), black, rgb32(198, 99, 49)},
        {"32: a white face with the rim clamps at 255", 32, 137, 0, white, rgb32(255, 255, 255)},
        {"32: a black face with the rim over white clamps at 0", 32, 137, rgb32(255, 255, 255), black, 0},
        {"16: coverage 64 blends with the row's second pixel", 16, 64, 0xFFFF0000u, face, rgb565(230, 230, 224)},
        {"16: coverage 128 is the face", 16, 128, 0x12345678u, face, rgb565(212, 208, 200)},
        {"16: channels widen from 5-6-5", 16, 32, 0xD903D903u, black, rgb565(162, 24, 18)},
        {"16: a white face with the rim clamps at 255", 16, 137, 0, white, 0xFFFF},
        {"16: a black face with the rim over white clamps at 0", 16, 137, 0xFFFFFFFFu, black, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        const uint32_t pixel = c.depth == 32 ? border_pixel32(c.coverage, c.row_word, c.face)
                                             : border_pixel16(c.coverage, c.row_word, c.face);
        EXPECT_EQ(pixel, c.expected) << c.name;
    }
}

// The overlay over a whole frame with a row pitch wider than the frame: every covered pixel is
// the blend of its own row's colour, every other pixel and the padding stay as they were.
TEST(TvBorder, OverlayWritesOnlyCoveredPixels) {
    // The pitch is 8 pixels wider than the frame. The padding must come through unchanged, which
    // shows the overlay uses the pitch rather than the frame width to step between rows.
    constexpr int pitch = surface_width + 8;
    std::vector<uint32_t> rows(surface_height);
    for (int y = 0; y < surface_height; ++y) {
        // Each row gets its own colour word: the 16-bit blend reads the 5-6-5 half shifted into
        // the upper 16 bits, and the 32-bit blend reads the whole word.
        rows[y] = rgb32(y / 2, 255 - y / 2, (y * 7) & 0xFF) |
                  (uint32_t{rgb565(y / 2, 0, 255 - y / 2)} << 16);
    }
    // Frame after frame the overlay must follow changed row colours and a changed face colour.
    const struct {
        const char* name;
        rgb_colour face;
        int change_every;  // rows whose colour changes before this frame: every nth, or none
    } frames[] = {{"first frame", {212, 208, 200}, 0},
                  {"same rows again", {212, 208, 200}, 0},
                  {"every third row changed", {212, 208, 200}, 3},
                  {"new face colour", {40, 90, 160}, 0},
                  {"every row changed", {40, 90, 160}, 1}};
    for (const int depth : {32, 16}) {
        const int bytes = depth / 8;
        // pixel_depth is set before each overlay and selects the 32- or 16-bit blend.
        pixel_depth = depth;
        for (const auto& frame : frames) {
            if (frame.change_every != 0) {
                // Rows are changed between frames so a stale blend from the previous frame would
                // fail the check.
                for (int y = 0; y < surface_height; y += frame.change_every)
                    rows[y] = ~rows[y] ^ 0x00102030;
            }
            // The surface is filled with 0x5C bytes so that any pixel the overlay should not touch
            // is easy to spot.
            std::vector<uint8_t> surface(static_cast<size_t>(pitch) * surface_height * bytes, 0x5C);
            apply_tv_border(surface.data(), pitch, rows.data(), frame.face);
            for (int y = 0; y < surface_height; ++y) {
                for (int x = 0; x < pitch; ++x) {
                    const uint8_t* at =
                        surface.data() + (static_cast<size_t>(y) * pitch + x) * bytes;
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, at, bytes);
                    uint32_t expected = depth == 32 ? 0x5C5C5C5Cu : 0x5C5Cu;
                    // Padding pixels beyond column 591 count as coverage 0 and must keep the fill
                    // value.
                    const uint8_t coverage = x < surface_width ? mask_grid()[y][x] : 0;
                    if (coverage != 0) {
                        expected = depth == 32 ? border_pixel32(coverage, rows[y], frame.face)
                                               : border_pixel16(coverage, rows[y], frame.face);
                    }
                    ASSERT_EQ(pixel, expected)
                        << depth << " bits, " << frame.name << ", pixel " << x << ", " << y;
                }
            }
        }
    }
}

// Two present_frame calls through the host must show up as two presented frames.
TEST(TvBorder, PresentFrameShowsTheSurfaceThroughTheHost) {
    HeadlessHost test_host(32);
    set_host(&test_host);
    present_frame();
    present_frame();
    EXPECT_EQ(test_host.frames_presented.load(), 2);
}

}  // namespace
}  // namespace kelvo::test
