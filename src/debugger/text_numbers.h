// Numbers as symbol files and the debugger's inputs write them (private to the debugger).
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo::text_numbers {

// All of `text` as digits in `base`; none for an empty text or any other character.
inline std::optional<uint64_t> digits(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number as assemblers write it: 0x1F, $1F, #1F, 1Fh, &H1F, or bare digits in `bare_base`.
inline std::optional<uint64_t> assembler_number(std::string_view text, int bare_base) {
    if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x')
        return digits(text.substr(2), 16);
    if (text.size() > 1 && (text[0] == '$' || text[0] == '#')) return digits(text.substr(1), 16);
    if (text.size() > 2 && text[0] == '&' && (text[1] | 0x20) == 'h')
        return digits(text.substr(2), 16);
    if (text.size() > 1 && (text.back() | 0x20) == 'h' && text[0] >= '0' && text[0] <= '9')
        return digits(text.substr(0, text.size() - 1), 16);
    return digits(text, bare_base);
}

}  // namespace kelvo::text_numbers
