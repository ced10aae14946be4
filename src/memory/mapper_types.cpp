// The mapper types by name, and the guess of a type from an image's content.
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>

#include "memory/memory.h"

namespace kelvo {

namespace {

struct type_names {
    mapper_type type;
    const char* option;
};
constexpr type_names all_types[] = {
    // clang-format off
    {mapper_type::plain, "plain"},       {mapper_type::ascii8, "ascii8"},
    {mapper_type::ascii16, "ascii16"},   {mapper_type::konami, "konami"},
    {mapper_type::konami_scc, "konami-scc"},
    // clang-format on
};

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The addresses whose `LD (nnnn),A` counts for a mapper, in the order ties are settled. Konami
// comes first because its power-on banks show the first 32 KB in order, as a plain cartridge
// would; ASCII 16K before ASCII 8K because the two addresses ASCII 16K programs use are among
// ASCII 8K's four, and an ASCII 8K program would write the other two as well.
struct evidence {
    mapper_type type;
    std::array<uint16_t, 4> addresses;
    int count;
};
constexpr evidence switch_addresses[] = {
    {mapper_type::konami, {0x6000, 0x8000, 0xA000}, 3},
    {mapper_type::ascii16, {0x6000, 0x7000, 0x77FF}, 3},
    {mapper_type::konami_scc, {0x5000, 0x7000, 0x9000, 0xB000}, 4},
    {mapper_type::ascii8, {0x6000, 0x6800, 0x7000, 0x7800}, 4},
};

bool header_at(const uint8_t* image, size_t size, size_t offset) {
    return offset + 2 <= size && image[offset] == 'A' && image[offset + 1] == 'B';
}

}  // namespace

const char* mapper_option_name(mapper_type type) {
    for (const type_names& t : all_types)
        if (t.type == type) return t.option;
    return "";
}

std::optional<mapper_type> parse_mapper_type(std::string_view name) {
    for (const type_names& t : all_types)
        if (same_letters(name, t.option) || same_letters(name, mapper_display_name(t.type)))
            return t.type;
    return std::nullopt;
}

std::string mapper_option_names() {
    std::string text;
    for (const type_names& t : all_types)
        text += (text.empty() ? "" : ", ") + std::string(t.option);
    return text;
}

mapper_guess guess_mapper(const uint8_t* image, size_t size) {
    if (size <= 32768) return {mapper_type::plain, false};
    const bool plain_size = size == 49152 || size == 65536;
    if (plain_size && header_at(image, size, 0x4000) && !header_at(image, size, 0))
        return {mapper_type::plain, false};

    int scores[std::size(switch_addresses)] = {};
    for (size_t i = 0; i + 2 < size; ++i) {
        if (image[i] != 0x32) continue;
        const uint16_t target = static_cast<uint16_t>(image[i + 1] | (image[i + 2] << 8));
        for (size_t m = 0; m < std::size(switch_addresses); ++m) {
            const evidence& e = switch_addresses[m];
            scores[m] += static_cast<int>(
                std::count(e.addresses.begin(), e.addresses.begin() + e.count, target));
        }
    }
    mapper_type best = mapper_type::konami;
    int best_score = 0, runner_up = 0;
    for (size_t m = 0; m < std::size(switch_addresses); ++m) {
        if (scores[m] > best_score) {
            runner_up = best_score;
            best = switch_addresses[m].type, best_score = scores[m];
        } else {
            runner_up = std::max(runner_up, scores[m]);
        }
    }
    if (best_score == 0) return {plain_size ? mapper_type::plain : best, true};
    // Another type within a quarter of the winner's score could as well be the right one.
    return {best, runner_up * 4 >= best_score * 3};
}

mapper_type detect_mapper(const uint8_t* image, size_t size) {
    return guess_mapper(image, size).type;
}

}  // namespace kelvo
