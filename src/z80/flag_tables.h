// Flag tables of the Z80, indexed by a result byte and computed at compile time.
//
// Every instruction takes S, Z, P/V and the undocumented bits 5 and 3 of F from one of these
// lookups instead of testing bits one by one. Private to the processor.
#pragma once

#include <array>
#include <cstdint>

namespace kelvo::z80 {

inline constexpr uint8_t flag_c = 0x01;
inline constexpr uint8_t flag_n = 0x02;
inline constexpr uint8_t flag_pv = 0x04;
inline constexpr uint8_t flag_3 = 0x08;
inline constexpr uint8_t flag_h = 0x10;
inline constexpr uint8_t flag_5 = 0x20;
inline constexpr uint8_t flag_z = 0x40;
inline constexpr uint8_t flag_s = 0x80;
inline constexpr uint8_t flags_xy = flag_5 | flag_3;

using byte_table = std::array<uint8_t, 256>;
using word_table = std::array<uint16_t, 256>;

namespace detail {

constexpr uint8_t sign_zero(int v) {
    return static_cast<uint8_t>((v & flag_s) | (v == 0 ? flag_z : 0));
}
constexpr uint8_t parity(int v) {
    int bits = 0;
    for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
    return (bits & 1) ? 0 : flag_pv;
}

template <typename F>
constexpr byte_table make_table(F entry) {
    byte_table t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(entry(v));
    return t;
}

// The published DAA rule, for A = v and the flag combination C + 2N + 4H.
constexpr uint16_t daa_entry(int flags, int v);

}  // namespace detail

inline constexpr byte_table szp_table = detail::make_table(
    [](int v) { return detail::sign_zero(v) | (v & flags_xy) | detail::parity(v); });
inline constexpr byte_table sz_table =
    detail::make_table([](int v) { return detail::sign_zero(v) | (v & flags_xy); });
inline constexpr byte_table sub_table =
    detail::make_table([](int v) { return detail::sign_zero(v) | (v & flags_xy) | flag_n; });
inline constexpr byte_table cp_table =
    detail::make_table([](int v) { return detail::sign_zero(v) | flag_n; });
inline constexpr byte_table inc_table = detail::make_table([](int v) {
    return detail::sign_zero(v) | (v & flags_xy) | ((v & 0x0F) == 0 ? flag_h : 0) |
           (v == 0x80 ? flag_pv : 0);
});
inline constexpr byte_table dec_table = detail::make_table([](int v) {
    return detail::sign_zero(v) | (v & flags_xy) | ((v & 0x0F) == 0x0F ? flag_h : 0) |
           (v == 0x7F ? flag_pv : 0) | flag_n;
});
inline constexpr byte_table xy_table = detail::make_table([](int v) { return v & flags_xy; });
inline constexpr byte_table cpl_table =
    detail::make_table([](int v) { return (v & flags_xy) | flag_h | flag_n; });
// Index: carry out of bit 7 in bit 0, carry into bit 7 in bit 7; V when they differ.
inline constexpr byte_table overflow_table =
    detail::make_table([](int v) { return ((v & 1) != ((v >> 7) & 1)) ? flag_pv : 0; });
inline constexpr byte_table block_xy_table =
    detail::make_table([](int v) { return (v & flag_3) | ((v & 0x02) << 4); });

// clang-format off
inline constexpr std::array<byte_table, 8> bit_tables = [] {
    std::array<byte_table, 8> t{};
    for (int b = 0; b < 8; ++b)
        for (int v = 0; v < 256; ++v) {
            const bool set = (v >> b) & 1;
            t[b][v] = static_cast<uint8_t>((set ? 0 : flag_z | flag_pv) | (b == 7 && set ? flag_s : 0) | flag_h |
                                           (v & flags_xy));
        }
    return t;
}();
// clang-format on

constexpr uint16_t detail::daa_entry(int flags, int v) {
    const bool c = flags & 1, n = flags & 2, h = flags & 4;
    int correction = 0;
    bool carry = c;
    if (h || (v & 0x0F) > 9) correction |= 0x06;
    if (c || v > 0x99) {
        correction |= 0x60;
        carry = true;
    }
    const int a = (n ? v - correction : v + correction) & 0xFF;
    const bool half = n ? (h && (v & 0x0F) < 6) : (v & 0x0F) > 9;
    const int f = szp_table[a] | (half ? flag_h : 0) | (n ? flag_n : 0) | (carry ? flag_c : 0);
    return static_cast<uint16_t>((a << 8) | f);
}

// [C + 2N + 4H][A] -> AF after DAA.
inline constexpr std::array<word_table, 8> daa_table = [] {
    std::array<word_table, 8> t{};
    for (int flags = 0; flags < 8; ++flags)
        for (int v = 0; v < 256; ++v) t[flags][v] = detail::daa_entry(flags, v);
    return t;
}();

// [A] -> AF after NEG: the flags of 0 - A.
inline constexpr word_table neg_table = [] {
    word_table t{};
    for (int v = 0; v < 256; ++v) {
        const int r = (0 - v) & 0xFF;
        const int f = sub_table[r] | (v != 0 ? flag_c : 0) | ((v & 0x0F) != 0 ? flag_h : 0) |
                      (v == 0x80 ? flag_pv : 0);
        t[v] = static_cast<uint16_t>((r << 8) | f);
    }
    return t;
}();

}  // namespace kelvo::z80
