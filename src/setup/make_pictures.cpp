// Kelvo setup: draws the program's own pictures at build time:
// icon group 103 (a floppy disk with an
// "MSX" label; 32 x 32 and 16 x 16, 16 and 256 colours) and bitmap 105
// (66 x 250, 16 colours, the strip at the left of every wizard page).
// Built and run on the build machine; writes setup.ico and side.bmp into the
// directory given as its argument.  Standard C++ only.
#include "side_picture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace setup;

// Low byte first, as the little-endian ICO and BMP headers store their numbers.
void put16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& v, unsigned x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// An icon image: BITMAPINFOHEADER, palette, XOR bits, AND mask.
std::vector<std::uint8_t> icon_image(int size, int bits) {
    std::vector<std::uint8_t> d;
    put32(d, 40);
    put32(d, size);
    // An icon's header gives twice the image height, because it counts the XOR bits and the AND
    // mask together.
    put32(d, size * 2);
    put16(d, 1);
    put16(d, bits);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    put32(d, 0);
    // 16 entries for a 4-bit image, which stops after the standard colours; 256 for an 8-bit
    // image, whose entries 80 to 255 stay black.
    const int colours = 1 << bits;
    // Palette: the 16 standard colours, then (256 colours) 64 blues for the
    // disk's gradient.
    for (int i = 0; i < colours; ++i) {
        rgb c = {0, 0, 0};
        if (i < 16) c = standard_palette[i];
        else if (i < 80) {
            // k runs 0 to 63: entry 16 is (20, 40, 140) and entry 79 is (83, 166, 248), since 63 *
            // 110 / 64 truncates to 108.
            const int k = i - 16;
            c = {static_cast<std::uint8_t>(20 + k), static_cast<std::uint8_t>(40 + k * 2),
                 static_cast<std::uint8_t>(140 + k * 110 / 64)};
        }
        d.push_back(c.b);
        d.push_back(c.g);
        d.push_back(c.r);
        d.push_back(0);
    }
    // Rows are padded to 32 bits: a 32-pixel row at 8 bits takes 32 bytes, and a 16-pixel row at 4
    // bits takes (64 + 31) / 32 * 4 = 8 bytes.
    const int row_bytes = ((size * bits + 31) / 32) * 4;
    // One mask bit per pixel, also padded to 32 bits, so 16 and 32 pixel rows both take 4 bytes.
    const int mask_bytes = ((size + 31) / 32) * 4;
    std::vector<std::uint8_t> xor_bits(row_bytes * size, 0), and_bits(mask_bytes * size, 0);
    for (int y = 0; y < size; ++y) {
        // The image is stored bottom-up, so y = 0 lands in the last stored row.
        const int row = size - 1 - y;  // bottom-up
        for (int x = 0; x < size; ++x) {
            double shade;
            int c = disk_pixel(x, y, size, &shade);
            // A negative colour from disk_pixel marks a transparent pixel: its AND bit is set and
            // its XOR colour becomes 0.
            if (c < 0) {
                and_bits[row * mask_bytes + x / 8] |= 0x80 >> (x % 8);
                c = 0;
            } else if (bits == 8 && c == blue) {
                // Shade 1.0 gives entry 16, the darkest of the gradient, and shade 0.0 gives entry
                // 79.
                c = 16 + static_cast<int>((1.0 - shade) * 63.0);
            }
            // Two pixels per byte at 4 bits: even x fills the high nibble and odd x the low one.
            if (bits == 4) xor_bits[row * row_bytes + x / 2] |= (x % 2) ? c : (c << 4);
            else xor_bits[row * row_bytes + x] = static_cast<std::uint8_t>(c);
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
    // The first image starts after the 6-byte header and four 16-byte directory entries, at offset
    // 70; each entry's offset then moves on by the previous image's size.
    unsigned offset = 6 + 16 * 4;
    for (int i = 0; i < 4; ++i) {
        f.push_back(static_cast<std::uint8_t>(entries[i].size));
        f.push_back(static_cast<std::uint8_t>(entries[i].size));
        // The colour count byte is 16 for 4-bit images and 0 for 256 colours.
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

std::vector<std::uint8_t> side_bitmap() {
    const int w = 66, h = 250;
    // 66 pixels at 4 bits are 264 bits, padded to 288, so each row takes 36 bytes.
    const int row_bytes = ((w * 4 + 31) / 32) * 4;
    std::vector<std::uint8_t> f;
    // 14-byte file header, 40-byte info header and 16 four-byte palette entries: the pixels start
    // at 118, making the file 118 + 36 * 250 = 9118 bytes.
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
    // 2835 pixels per metre is about 72 dots per inch.
    put32(f, 2835);
    put32(f, 2835);
    put32(f, 16);
    put32(f, 16);
    for (const auto& c : standard_palette) {
        f.push_back(c.b);
        f.push_back(c.g);
        f.push_back(c.r);
        f.push_back(0);
    }
    const std::vector<std::uint8_t> bits = pack_4bit(draw_side_strip(w, h), w, h);
    f.insert(f.end(), bits.begin(), bits.end());
    return f;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The file is closed even after a short write; success needs a full write and a clean close.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    // The short-circuit leaves side.bmp unwritten when setup.ico fails, and both failures give the
    // same message and exit code 1.
    if (!write(dir + "/setup.ico", icon_file()) || !write(dir + "/side.bmp", side_bitmap())) {
        std::fprintf(stderr, "make_pictures: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
