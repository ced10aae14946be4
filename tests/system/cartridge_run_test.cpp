// Cartridges run on C-BIOS, and keys held on the host reach them through the BIOS's interrupt
// driven key scan.
#include <cstdio>
#include <filesystem>

#include "machine_fixture.h"

using namespace kelvo;

namespace {

class CartridgeRunTest : public kelvo_test::MachineTest {
protected:
    // Holds the keys of one character for 3 frames, then releases them for 3.
    void type(const std::string& text) {
        for (char c : text) {
            for (uint8_t code : keys_for_character(c)) screen.set_key(code, true);
            run_frames(3);
            screen.release_all_keys();
            run_frames(3);
        }
    }
    // C-BIOS shows its logo for about 135 frames (its waits are HALTs, one frame each) before it
    // starts the cartridge, and scans the keyboard every third interrupt, counting down from
    // whatever its counter held at power-on.
    void boot() { run_frames(300); }
    std::string key_log() const {
        const uint8_t count = ram[0xE000];
        return std::string(reinterpret_cast<const char*>(ram + 0xE001), count);
    }
};

TEST_F(CartridgeRunTest, TypedKeysReachTheProgramAndTheScreen) {
    insert("keyecho.rom");
    boot();
    ASSERT_NE(name_table_text().find("KEYECHO>"), std::string::npos) << name_table_text();
    type("Hello 42");
    EXPECT_EQ(key_log(), "Hello 42");
    EXPECT_NE(name_table_text().find("KEYECHO>Hello 42"), std::string::npos) << name_table_text();
}

TEST_F(CartridgeRunTest, KeysAreNotSeenWhileTheKeyboardIsNotAcquired) {
    insert("keyecho.rom");
    boot();
    screen.keyboard_acquired = false;
    type("ab");
    EXPECT_EQ(key_log(), "");
    EXPECT_GT(screen.acquire_requests.load(), 0);
    screen.keyboard_acquired = true;
    type("c");
    EXPECT_EQ(key_log(), "c");
}

// A main loop that waits for the frame with HALT and sets a VRAM address between DI and EI: the
// BIOS's frame counter (JIFFY) advances by one in every frame, the loop runs once per frame (by
// its own count of passes that saw JIFFY move by other than one), and the screen shows the counter.
TEST_F(CartridgeRunTest, HaltLoopGetsOneInterruptAndOnePassPerFrame) {
    insert("frameloop.rom");
    boot();
    ASSERT_EQ(name_table_text().substr(32, 6), "FRAME ") << "the cartridge runs";
    const auto word = [](uint16_t address) { return ram[address] | ram[address + 1] << 8; };
    constexpr uint16_t jiffy = 0xFC9E, passes = 0xE000, odd_passes = 0xE004;
    const int passes_before = word(passes);
    int frames_with_one_interrupt = 0;
    for (int frame = 0; frame < 600; ++frame) {
        const int jiffy_before = word(jiffy);
        run_frames(1);
        frames_with_one_interrupt += ((word(jiffy) - jiffy_before) & 0xFFFF) == 1;
    }
    EXPECT_EQ(frames_with_one_interrupt, 600);
    EXPECT_EQ(word(odd_passes), 0);
    EXPECT_NEAR((word(passes) - passes_before) & 0xFFFF, 600, 1);
    char shown[16];
    std::snprintf(shown, sizeof shown, "FRAME %04X", word(jiffy));
    EXPECT_EQ(name_table_text().substr(32, 10), shown);
}

TEST_F(CartridgeRunTest, DemoCartridgeStartsAndEchoesKeys) {
    const std::string demo = std::string(KELVO_Z80_DIR) + "/demo.rom";
    ASSERT_TRUE(std::filesystem::exists(demo)) << "the demo cartridge is built with the tests";
    insert("demo.rom");
    boot();
    // The title screen is drawn: many picture pixels differ from the backdrop.
    int drawn = 0;
    for (int row = 48; row < 432; row += 2) drawn += pixels_unlike_backdrop(row);
    EXPECT_GT(drawn, 2000);
    // Graphic mode 1: 32 columns; the echo line is row 22 of the name table.
    auto echo_line = [] {
        const int base = (vdp.vdp_register[2] & 0x0F) * 1024 + 22 * 32;
        std::string text;
        for (int i = 0; i < 32; ++i) text += static_cast<char>(vdp.vram[base + i]);
        return text;
    };
    EXPECT_EQ(echo_line().find("MSX"), std::string::npos);
    const int echo_rows = 48 + 2 * 8 * 22;
    int before = 0;
    for (int row = echo_rows; row < echo_rows + 16; ++row) before += pixels_unlike_backdrop(row);
    type("MSX");
    run_frames(10);
    EXPECT_NE(echo_line().find("MSX"), std::string::npos) << echo_line();
    int after = 0;
    for (int row = echo_rows; row < echo_rows + 16; ++row) after += pixels_unlike_backdrop(row);
    EXPECT_GT(after, before) << "the typed letters are drawn on the echo line";
}

}  // namespace
