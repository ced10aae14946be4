// Kelvo setup: draws the program's own pictures at build time:
// icon group 103 (a floppy disk with an
// "MSX" label; 32 x 32 and 16 x 16, 16 and 256 colours) and bitmap 105
// (66 x 250, 16 colours, the strip at the left of every wizard page).
// Built and run on the build machine; writes setup.ico and side.bmp into the
// directory given as its argument.  Standard C++ only.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct rgb {
    std::uint8_t r, g, b;
};

// The 16 colours of the Windows standard palette.
const rgb vga[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
                     {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
enum { black = 0, navy = 4, teal = 6, silver = 7, grey = 8, red = 9, yellow = 11, blue = 12, cyan = 14, white = 15 };

void put16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& v, unsigned x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// 3 x 5 pixel letters for the label.
const char* const glyph_m[5] = {"X.X", "XXX", "XXX", "X.X", "X.X"};
const char* const glyph_s[5] = {"XXX", "X..", "XXX", "..X", "XXX"};
const char* const glyph_x[5] = {"X.X", "X.X", ".X.", "X.X", "X.X"};

// The floppy disk in a size x size grid; returns a VGA colour index, or -1
// for transparent.  shade (0..1) lets the 256-colour icon add a gradient.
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
            const int lx = static_cast<int>((u - 0.18) / 0.64 * 13.0);  // 13 columns: " M S X " layout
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

// An icon image: BITMAPINFOHEADER, palette, XOR bits, AND mask.
std::vector<std::uint8_t> icon_image(int size, int bits) {
    std::vector<std::uint8_t> d;
    put32(d, 40);
    put32(d, size);
    put32(d, size * 2);
    put16(d, 1);
    put16(d, bits);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    const int colours = 1 << bits;
    // Palette: the 16 standard colours, then (256 colours) 64 blues for the
    // disk's gradient.
    for (int i = 0; i < colours; ++i) {
        rgb c = {0, 0, 0};
        if (i < 16)
            c = vga[i];
        else if (i < 80) {
            const int k = i - 16;
            c = {static_cast<std::uint8_t>(20 + k), static_cast<std::uint8_t>(40 + k * 2),
                 static_cast<std::uint8_t>(140 + k * 110 / 64)};
        }
        d.push_back(c.b);
        d.push_back(c.g);
        d.push_back(c.r);
        d.push_back(0);
    }
    const int row_bytes = ((size * bits + 31) / 32) * 4;
    const int mask_bytes = ((size + 31) / 32) * 4;
    std::vector<std::uint8_t> xor_bits(row_bytes * size, 0), and_bits(mask_bytes * size, 0);
    for (int y = 0; y < size; ++y) {
        const int row = size - 1 - y;  // bottom-up
        for (int x = 0; x < size; ++x) {
            double shade;
            int c = disk_pixel(x, y, size, &shade);
            if (c < 0) {
                and_bits[row * mask_bytes + x / 8] |= 0x80 >> (x % 8);
                c = 0;
            } else if (bits == 8 && c == blue) {
                c = 16 + static_cast<int>((1.0 - shade) * 63.0);
            }
            if (bits == 4)
                xor_bits[row * row_bytes + x / 2] |= (x % 2) ? c : (c << 4);
            else
                xor_bits[row * row_bytes + x] = static_cast<std::uint8_t>(c);
        }
    }
    d.insert(d.end(), xor_bits.begin(), xor_bits.end());
    d.insert(d.end(), and_bits.begin(), and_bits.end());
    return d;
}

std::vector<std::uint8_t> icon_file() {
    struct entry {
        int size, bits;
    };
    const entry entries[] = {{32, 4}, {16, 4}, {32, 8}, {16, 8}};
    std::vector<std::vector<std::uint8_t>> images;
    for (const auto& e : entries) images.push_back(icon_image(e.size, e.bits));
    std::vector<std::uint8_t> f;
    put16(f, 0);
    put16(f, 1);
    put16(f, 4);
    unsigned offset = 6 + 16 * 4;
    for (int i = 0; i < 4; ++i) {
        f.push_back(static_cast<std::uint8_t>(entries[i].size));
        f.push_back(static_cast<std::uint8_t>(entries[i].size));
        f.push_back(entries[i].bits == 4 ? 16 : 0);
        f.push_back(0);
        put16(f, 1);
        put16(f, entries[i].bits);
        put32(f, static_cast<unsigned>(images[i].size()));
        put32(f, offset);
        offset += static_cast<unsigned>(images[i].size());
    }
    for (const auto& img : images) f.insert(f.end(), img.begin(), img.end());
    return f;
}

// The side strip: a night-blue to teal gradient (ordered dithering between
// neighbouring palette colours), a row of scan lines, and three disks.
int side_pixel(int x, int y) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int w = 66, h = 250;
    // Three small disks down the strip.
    for (int i = 0; i < 3; ++i) {
        const int top = 150 + i * 32, left = 17 + (i % 2) * 8, size = 28;
        if (x >= left && x < left + size && y >= top && y < top + size) {
            double shade;
            const int c = disk_pixel(x - left, y - top, size, &shade);
            if (c >= 0) return c == blue ? (i == 1 ? teal : blue) : c;
        }
    }
    // "MSX" in big letters near the top, 4 x 4 pixel dots.
    const char* const* letters[3] = {glyph_m, glyph_s, glyph_x};
    for (int i = 0; i < 3; ++i) {
        const int top = 24 + i * 28, left = 21;
        const int gx = (x - left) / 4, gy = (y - top) / 4;
        if (x >= left && gx < 3 && y >= top && gy < 5 && letters[i][gy][gx] == 'X')
            return ((x - left) % 4 == 3 || (y - top) % 4 == 3) ? navy : yellow;
    }
    const double t = static_cast<double>(y) / (h - 1);
    const int steps[3] = {black, navy, teal};
    const double pos = t * 2.0;
    const int lower = static_cast<int>(pos) < 2 ? static_cast<int>(pos) : 1;
    const double frac = pos - lower;
    const bool upper = frac * 16.0 > bayer[y % 4][x % 4] + 0.5;
    int c = upper ? steps[lower + 1] : steps[lower];
    if (y % 2 == 1 && c == teal && x < w / 2) c = grey;  // a touch of scan lines
    return c;
}

std::vector<std::uint8_t> side_bitmap() {
    const int w = 66, h = 250;
    const int row_bytes = ((w * 4 + 31) / 32) * 4;
    std::vector<std::uint8_t> f;
    const unsigned pixels_offset = 14 + 40 + 16 * 4;
    const unsigned file_size = pixels_offset + row_bytes * h;
    f.push_back('B');
    f.push_back('M');
    put32(f, file_size);
    put32(f, 0);
    put32(f, pixels_offset);
    put32(f, 40);
    put32(f, w);
    put32(f, h);
    put16(f, 1);
    put16(f, 4);
    put32(f, 0);
    put32(f, row_bytes * h);
    put32(f, 2835);
    put32(f, 2835);
    put32(f, 16);
    put32(f, 16);
    for (const auto& c : vga) {
        f.push_back(c.b);
        f.push_back(c.g);
        f.push_back(c.r);
        f.push_back(0);
    }
    std::vector<std::uint8_t> bits(row_bytes * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = side_pixel(x, y);
            bits[(h - 1 - y) * row_bytes + x / 2] |= (x % 2) ? c : (c << 4);
        }
    f.insert(f.end(), bits.begin(), bits.end());
    return f;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    if (!write(dir + "/setup.ico", icon_file()) || !write(dir + "/side.bmp", side_bitmap())) {
        std::fprintf(stderr, "make_pictures: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
