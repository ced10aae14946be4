// The MSX keys by name, at their places in the matrix (row, bit).
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "keyboard/keyboard.h"

namespace kelvo {

namespace {

struct named_key {
    const char* name;
    uint8_t code;  // (row << 4) | bit
};

// The same packing as the layout's codes: row in the high nibble, bit in the low one.
constexpr uint8_t at(int row, int bit) { return static_cast<uint8_t>((row << 4) | bit); }

// Digits, letters and marks in rows 0-5 follow one order; rows 6-8 are the special keys.
const std::vector<named_key>& named_keys() {
    // Built once, on the first call, by a lambda run in place. Names and codes follow one running
    // index in matrix order.
    static const std::vector<named_key> keys = [] {
        std::vector<named_key> k;
        static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        // Index i goes to row i / 8, bit i % 8, so "8" lands on row 1, bit 0.
        for (int i = 0; i < 10; ++i) k.push_back({digits[i], at(i / 8, i % 8)});
        static const char* marks[] = {"-", "=", "\\", "[", "]", ";", "'", "`", ",", ".", "/"};
        // The marks carry on from index 10: "-" is row 1, bit 2, and "/" (index 20) is row 2, bit
        // 4.
        for (int i = 0; i < 11; ++i) k.push_back({marks[i], at((10 + i) / 8, (10 + i) % 8)});
        // DEAD takes index 21, so the letters start at 22: "A" is row 2, bit 6, and "Z" (index 47)
        // is row 5, bit 7.
        k.push_back({"DEAD", at(2, 5)});
        static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                        "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                        "S", "T", "U", "V", "W", "X", "Y", "Z"};
        for (int i = 0; i < 26; ++i) k.push_back({letters[i], at((22 + i) / 8, (22 + i) % 8)});
        static const char* special[] = {"SHIFT", "CTRL", "GRAPH",  "CAPS",   "CODE",  "F1",
                                        "F2",    "F3",   "F4",     "F5",     "ESC",   "TAB",
                                        "STOP",  "BS",   "SELECT", "RETURN", "SPACE", "HOME",
                                        "INS",   "DEL",  "LEFT",   "UP",     "DOWN",  "RIGHT"};
        // RETURN (i = 15) comes out as row 7, bit 7, SPACE as row 8, bit 0, and RIGHT as row 8,
        // bit 7.
        for (int i = 0; i < 24; ++i) k.push_back({special[i], at(6 + i / 8, i % 8)});
        return k;
    }();
    return keys;
}

}  // namespace

// Upper-cases the name first, so the match ignores case. The lookup is a linear search over the 72
// entries.
std::optional<uint8_t> msx_key_by_name(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const named_key& key : named_keys())
        if (upper == key.name) return key.code;
    return std::nullopt;
}

// Returns an empty view for a code without a name, such as the keypad operators in row 9.
std::string_view msx_key_name(uint8_t code) {
    for (const named_key& key : named_keys())
        if (key.code == code) return key.name;
    return {};
}

// Lists the codes in table order: digits, marks, DEAD, letters, then the special keys.
std::vector<uint8_t> msx_key_codes() {
    std::vector<uint8_t> codes;
    for (const named_key& key : named_keys()) codes.push_back(key.code);
    return codes;
}

}  // namespace kelvo
