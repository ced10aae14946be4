#include "side_picture.h"

#include <algorithm>
#include <cmath>

namespace setup {

const rgb standard_palette[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

namespace {
// 3 x 5 pixel letters for the label.
const char* const glyph_m[5] = {"X.X", "XXX", "XXX", "X.X", "X.X"};
const char* const glyph_s[5] = {"XXX", "X..", "XXX", "..X", "XXX"};
const char* const glyph_x[5] = {"X.X", "X.X", ".X.", "X.X", "X.X"};

// The floppy disk in a size x size grid; returns a VGA colour index, or -1
// for transparent.  shade (0..1) lets the 256-colour icon add a gradient.
}  // namespace

int disk_pixel(int x, int y, int size, double* shade) {
    const double u = (x + 0.5) / size, v = (y + 0.5) / size;
    *shade = 0.0;
    if (u < 0.06 || u > 0.94 || v < 0.06 || v > 0.94) return -1;
    // The cut corner at the top right.
    if (u + (1.0 - v) > 1.0 + 0.94 - 0.16) return -1;
    if (u < 0.10 || u > 0.90 || v < 0.10 || v > 0.90) return black;  // outline
    // Metal shutter at the top.
    if (v < 0.38 && u > 0.28 && u < 0.72) {
        if (u > 0.52 && u < 0.64 && v > 0.14 && v < 0.34) return navy;  // window in the shutter
        return silver;
    }
    // Label at the bottom.
    if (v > 0.52 && u > 0.18 && u < 0.82) {
        if (size >= 32) {
            const int lx =
                static_cast<int>((u - 0.18) / 0.64 * 13.0);  // 13 columns: " M S X " layout
            const int ly = static_cast<int>((v - 0.56) / 0.30 * 6.0);
            const char* const* g = nullptr;
            int gx = 0;
            if (lx >= 1 && lx <= 3) g = glyph_m, gx = lx - 1;
            if (lx >= 5 && lx <= 7) g = glyph_s, gx = lx - 5;
            if (lx >= 9 && lx <= 11) g = glyph_x, gx = lx - 9;
            if (g && ly >= 0 && ly < 5 && g[ly][gx] == 'X') return red;
        } else if (v > 0.62 && v < 0.70) {
            return red;  // a stripe where the text would be
        }
        return white;
    }
    *shade = v;
    return blue;
}

namespace {

int scaled(double design, double scale) { return static_cast<int>(std::lround(design * scale)); }

// The side strip: a night-blue to teal gradient (ordered dithering between
// neighbouring palette colours), a row of scan lines, "MSX" in big dotted
// letters and three disks.  Positions and sizes follow the 66 x 250 design,
// scaled; dots and lines stay whole pixels so that every size is sharp.
int side_pixel(int x, int y, int w, int h) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const double sx = w / 66.0, sy = h / 250.0, s = std::min(sx, sy);
    // Three small disks down the strip.
    for (int i = 0; i < 3; ++i) {
        const int top = scaled(150 + i * 32, sy), left = scaled(17 + (i % 2) * 8, sx),
                  size = scaled(28, s);
        if (x >= left && x < left + size && y >= top && y < top + size) {
            double shade;
            const int c = disk_pixel(x - left, y - top, size, &shade);
            if (c >= 0) return c == blue ? (i == 1 ? teal : blue) : c;
        }
    }
    // "MSX" near the top, 4 x 4 pixel dots in the design.
    const char* const* letters[3] = {glyph_m, glyph_s, glyph_x};
    const int dot = std::max(2, scaled(4, s)), line = std::max(1, scaled(1, s));
    for (int i = 0; i < 3; ++i) {
        const int top = scaled(24 + i * 28, sy), left = scaled(21, sx);
        if (x < left || y < top) continue;
        const int gx = (x - left) / dot, gy = (y - top) / dot;
        if (gx < 3 && gy < 5 && letters[i][gy][gx] == 'X')
            return ((x - left) % dot >= dot - line || (y - top) % dot >= dot - line) ? navy
                                                                                     : yellow;
    }
    const double t = h > 1 ? static_cast<double>(y) / (h - 1) : 0.0;
    const int steps[3] = {black, navy, teal};
    const double pos = t * 2.0;
    const int lower = static_cast<int>(pos) < 2 ? static_cast<int>(pos) : 1;
    const double frac = pos - lower;
    const bool upper = frac * 16.0 > bayer[y % 4][x % 4] + 0.5;
    int c = upper ? steps[lower + 1] : steps[lower];
    if ((y / line) % 2 == 1 && c == teal && x < w / 2) c = grey;  // a touch of scan lines
    return c;
}

}  // namespace

std::vector<std::uint8_t> draw_side_strip(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(side_pixel(x, y, width, height));
    return pixels;
}

std::vector<std::uint8_t> pack_4bit(const std::vector<std::uint8_t>& indices, int width,
                                    int height) {
    const int row_bytes = ((width * 4 + 31) / 32) * 4;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(row_bytes) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = indices[static_cast<std::size_t>(y) * width + x] & 0x0F;
            bits[static_cast<std::size_t>(height - 1 - y) * row_bytes + x / 2] |=
                (x % 2) ? c : (c << 4);
        }
    return bits;
}

}  // namespace setup
