// The keyboard picture's hit map, made from the same table as the picture.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "keyboard/keyboard.h"
#include "keyboard/keyboard_layout.h"

using namespace kelvo;

TEST(KeyboardLayout, HitMapHoldsEveryMatrixKeyAndTheThirteenDoubles) {
    const std::vector<uint8_t> map = build_keyboard_hit_map();
    ASSERT_EQ(map.size(), size_t{617} * 241);

    std::set<uint8_t> codes(map.begin(), map.end());
    codes.erase(no_key);
    std::set<uint8_t> expected;
    for (int row = 0; row <= 8; ++row)
        for (int bit = 0; bit < 8; ++bit) expected.insert(static_cast<uint8_t>((row << 4) | bit));
    for (int bit = 0; bit < 4; ++bit) expected.insert(static_cast<uint8_t>(0x90 | bit));
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(codes.size(), 76u);

    // Keys per code: the ten digits, '=', '.' and SHIFT are on two keys, all others on one.
    std::map<uint8_t, int> keys_per_code;
    for (const layout_key& key : keyboard_layout()) ++keys_per_code[key.code];
    const std::set<uint8_t> doubles = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                       0x07, 0x10, 0x11, 0x13, 0x23, 0x60};
    for (const auto& [code, count] : keys_per_code)
        EXPECT_EQ(count, doubles.count(code) ? 2 : 1) << "code " << std::hex << int(code);

    // Keys never overlap, so every key pixel names exactly the key drawn there.
    // (The two rectangles of the L-shaped RETURN key may overlap each other.)
    std::vector<int> owner(map.size(), -1);
    int index = 0;
    for (const layout_key& key : keyboard_layout()) {
        for (const auto& r : key.rects)
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) {
                    int& o = owner[y * 617 + x];
                    ASSERT_TRUE(o == -1 || o == index) << "keys overlap at " << x << "," << y;
                    o = index;
                }
        ++index;
    }

    // The frame around the keys is no key.
    EXPECT_EQ(map[0], no_key);
    EXPECT_EQ(map[617 * 241 - 1], no_key);
}

// The keys' names agree with the picture: every key of the main block drawn with a name (one
// line of its legend) is at the place the name gives. The keypad (rows 9 and 10) repeats some
// legends and has no names of its own.
TEST(KeyboardLayout, KeyNamesAgreeWithThePicture) {
    int checked = 0;
    for (const layout_key& key : keyboard_layout()) {
        if (key.code >= 0x90) continue;
        const std::string legend = key.legend;
        const size_t newline = legend.find('\n');
        for (const std::string& line :
             {legend.substr(0, newline),
              newline == std::string::npos ? std::string() : legend.substr(newline + 1)}) {
            const std::optional<uint8_t> code = msx_key_by_name(line);
            if (!code) continue;
            EXPECT_EQ(*code, key.code) << line;
            EXPECT_EQ(msx_key_name(key.code), line) << line;
            ++checked;
        }
    }
    // Digits, letters, marks, the function and special keys: most of the picture.
    EXPECT_GE(checked, 60);
}
