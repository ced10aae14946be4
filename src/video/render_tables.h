// Eight-byte constants of the line and sprite renderers: one byte per MSX pixel, so one 64-bit
// operation handles the eight pixels of a pattern byte. Private to the video folder.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace kelvo::render {

static_assert(std::endian::native == std::endian::little,
              "byte k of an 8-byte table entry is pixel k; the tables assume a little-endian host");

constexpr uint64_t every_byte(uint8_t value) { return 0x0101010101010101ull * value; }

// Entry i: byte k is 0xFF where bit (7 - k) of the pattern byte i is set (leftmost pixel first).
constexpr std::array<uint64_t, 256> expand_bits = [] {
    std::array<uint64_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 8; ++k)
            if (i & (0x80 >> k)) table[i] |= 0xFFull << (8 * k);
    return table;
}();

// Entry i: eight copies of the foreground nibble of colour byte i.
constexpr std::array<uint64_t, 256> fore_table = [] {
    std::array<uint64_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = every_byte(static_cast<uint8_t>(i >> 4));
    return table;
}();

// Entry i: eight copies of the background nibble of colour byte i.
constexpr std::array<uint64_t, 256> back_table = [] {
    std::array<uint64_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = every_byte(static_cast<uint8_t>(i & 0x0F));
    return table;
}();

constexpr uint64_t sprite_mark = every_byte(0x10);
constexpr uint64_t nibble_mask = every_byte(0x0F);

// Eight pixels: the foreground where the pattern bit is set, the background elsewhere.
constexpr uint64_t pattern_pixels(uint8_t pattern, uint64_t fore, uint64_t back) {
    const uint64_t mask = expand_bits[pattern];
    return (mask & fore) | (~mask & back);
}

}  // namespace kelvo::render
