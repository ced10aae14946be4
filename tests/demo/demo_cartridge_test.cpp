// The demo cartridge on C-BIOS: its title, five sprites on one line of which the VDP draws four,
// and the echo of typed keys on its bottom lines.
#include <filesystem>
#include <string>
#include <vector>

#include "../system/machine_fixture.h"

using namespace kelvo;

namespace {

constexpr int echo_row = 22;
constexpr uint8_t block = 0x80;

class DemoCartridge : public kelvo_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        const std::string path = std::string(KELVO_Z80_DIR) + "/demo.rom";
        ASSERT_EQ(std::filesystem::file_size(path), 16384u) << path;
        const cartridge_load_result loaded = load_cartridge_file(path);
        ASSERT_TRUE(loaded.ok) << loaded.message;
        // C-BIOS shows its logo for about 135 frames before it starts the cartridge.
        run_frames(180);
    }
    int name_table() const { return (vdp.vdp_register[2] & 0x0F) * 0x400; }
    std::string row_text(int row) const { return name_table_text().substr(row * 32, 32); }
    // Holds the keys of each character for 3 frames, then releases them for 3.
    void type(const std::string& text) {
        for (char c : text) {
            const std::vector<uint8_t> keys = keys_for_character(c);
            ASSERT_FALSE(keys.empty()) << c;
            for (uint8_t code : keys) screen.set_key(code, true);
            run_frames(3);
            screen.release_all_keys();
            run_frames(3);
        }
    }
    void press(uint8_t code) {
        screen.set_key(code, true);
        run_frames(3);
        screen.release_all_keys();
        run_frames(3);
    }
    const uint8_t* sprite(int n) const {
        return vdp.vram + (vdp.vdp_register[5] & 0x7F) * 0x80 + 4 * n;
    }
    // The surface pixel of an MSX pixel, on its bright row.
    uint32_t msx_pixel(int x, int y) const { return screen.pixel_rgb(40 + 2 * x, 48 + 2 * y); }
};

TEST_F(DemoCartridge, ShowsItsTitleInGraphicModeOne) {
    EXPECT_EQ(vdp.vdp_register[0] & 0x02, 0) << "graphic mode 1, not 2";
    EXPECT_EQ(vdp.vdp_register[1] & 0x18, 0) << "graphic mode 1, not text or multicolour";
    EXPECT_NE(vdp.vdp_register[1] & 0x40, 0) << "display on";
    EXPECT_EQ(row_text(9), "   KELVO  MSX1 DEMO CARTRIDGE   ");
    EXPECT_EQ(row_text(echo_row), ">                               ");

    // Rows 1-7: KELVO in 5 x 7 letters of a solid block character.
    // clang-format off
    const char* const title[7] = {
        " #   # ##### #     #   #  ###   ",
        " #  #  #     #     #   # #   #  ",
        " # #   #     #     #   # #   #  ",
        " ##    ####  #     #   # #   #  ",
        " # #   #     #     #   # #   #  ",
        " #  #  #     #      # #  #   #  ",
        " #   # ##### #####   #    ###   ",
    };
    // clang-format on
    for (int row = 0; row < 7; ++row) {
        std::string drawn;
        for (int col = 0; col < 32; ++col) {
            const uint8_t c = vdp.vram[name_table() + (row + 1) * 32 + col];
            drawn += c == block ? '#' : c == ' ' ? ' ' : '?';
        }
        EXPECT_EQ(drawn, title[row]) << "title row " << row;
    }
    const int patterns = (vdp.vdp_register[4] & 0x07) * 0x800;
    for (int b = 0; b < 8; ++b) EXPECT_EQ(vdp.vram[patterns + block * 8 + b], 0xFF) << "line " << b;
    // Column 1 of row 1 is a block, column 2 a space: foreground against background.
    EXPECT_NE(msx_pixel(8 + 4, 8 + 4), msx_pixel(16 + 4, 8 + 4));
}

TEST_F(DemoCartridge, DrawsOnlyFourOfTheFiveSpritesOnOneLine) {
    EXPECT_NE(vdp.vdp_register[1] & 0x02, 0) << "16 x 16 sprites";
    EXPECT_EQ(*sprite(8), 0xD0) << "eight sprites, then the end mark";
    // Wait until the fifth is well inside the picture, then look at the middle of each ball.
    for (int frame = 0; frame < 256 && !(sprite(4)[1] >= 16 && sprite(4)[1] < 200); ++frame)
        run_frames(1);
    const int y = sprite(0)[0];
    const uint32_t backdrop = msx_pixel(128, 84);  // a blank line above the moving sprites
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(sprite(n)[0], y) << "sprite " << n << " leaves the line";
        const int x = sprite(n)[1];
        if (x + 8 >= 256) continue;  // its middle is past the right edge
        const uint32_t middle = msx_pixel(x + 8, y + 1 + 8);
        if (n < 4) EXPECT_NE(middle, backdrop) << "sprite " << n << " at x " << x << " is missing";
        else EXPECT_EQ(middle, backdrop) << "the fifth sprite at x " << x << " was drawn";
    }
}

TEST_F(DemoCartridge, EchoesTypedKeys) {
    struct Step {
        const char* name;
        std::string text;      // typed, unless empty
        uint8_t key;           // pressed after the text, unless 0
        const char* expected;  // the echo row afterwards
    };
    // clang-format off
    const Step steps[] = {
        {"letters, digits and shifted keys", "Kelvo 1!", 0, "> Kelvo 1!                      "},
        {"BS deletes the last character", "", DIK_BACK, "> Kelvo 1                       "},
        {"RETURN clears the line", "", DIK_RETURN, ">                               "},
        {"BS on an empty line does nothing", "", DIK_BACK, ">                               "},
        {"thirty characters fill the line", "abcdefghijklmnopqrstuvwxyz0123", 0,
         "> abcdefghijklmnopqrstuvwxyz0123"},
        {"the next one starts it again", "@", 0, "> @                             "},
    };
    // clang-format on
    for (const Step& s : steps) {
        type(s.text);
        if (s.key) press(s.key);
        EXPECT_EQ(row_text(echo_row), s.expected) << s.name;
    }
}

}  // namespace
