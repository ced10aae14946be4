// Cartridges run on C-BIOS, and keys held on the host reach them through the BIOS's interrupt
// driven key scan.
#include <filesystem>

#include "machine_fixture.h"

using namespace kelvo;

namespace {

class CartridgeRunTest : public kelvo_test::MachineTest {
protected:
    void insert(const std::string& name) {
        const cartridge_load_result r = load_cartridge_file(std::string(KELVO_Z80_DIR) + "/" + name);
        ASSERT_TRUE(r.ok) << r.message;
    }
    // Holds the keys of one character for 3 frames, then releases them for 3.
    void type(const std::string& text) {
        for (char c : text) {
            for (uint8_t code : keys_for_character(c)) screen.set_key(code, true);
            run_frames(3);
            screen.release_all_keys();
            run_frames(3);
        }
    }
    std::string key_log() const {
        const uint8_t count = ram[0xE000];
        return std::string(reinterpret_cast<const char*>(ram + 0xE001), count);
    }
};

TEST_F(CartridgeRunTest, TypedKeysReachTheProgramAndTheScreen) {
    insert("keyecho.rom");
    run_frames(120);
    ASSERT_NE(name_table_text().find("KEYECHO>"), std::string::npos) << name_table_text();
    type("Hello 42");
    EXPECT_EQ(key_log(), "Hello 42");
    EXPECT_NE(name_table_text().find("KEYECHO>Hello 42"), std::string::npos) << name_table_text();
}

TEST_F(CartridgeRunTest, KeysAreNotSeenWhileTheKeyboardIsNotAcquired) {
    insert("keyecho.rom");
    run_frames(120);
    screen.keyboard_acquired = false;
    type("ab");
    EXPECT_EQ(key_log(), "");
    EXPECT_GT(screen.acquire_requests.load(), 0);
    screen.keyboard_acquired = true;
    type("c");
    EXPECT_EQ(key_log(), "c");
}

TEST_F(CartridgeRunTest, DemoCartridgeStartsAndEchoesKeys) {
    const std::string demo = std::string(KELVO_Z80_DIR) + "/demo.rom";
    ASSERT_TRUE(std::filesystem::exists(demo)) << "the demo cartridge is built with the tests";
    insert("demo.rom");
    run_frames(120);
    // The title screen is drawn: many picture pixels differ from the backdrop.
    int drawn = 0;
    for (int row = 48; row < 432; row += 2) drawn += pixels_unlike_backdrop(row);
    EXPECT_GT(drawn, 2000);
    // Typing changes the picture.
    std::vector<uint32_t> before;
    for (int row = 48; row < 432; ++row)
        for (int x = 40; x < 552; ++x) before.push_back(screen.pixel_rgb(x, row));
    type("MSX");
    run_frames(10);
    size_t changed = 0, i = 0;
    for (int row = 48; row < 432; ++row)
        for (int x = 40; x < 552; ++x) changed += before[i++] != screen.pixel_rgb(x, row);
    EXPECT_GT(changed, 0u);
}

}  // namespace
