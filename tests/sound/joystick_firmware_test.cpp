// Both joystick ports as the firmware's GTSTCK and GTTRIG see them, with a cartridge of our own
// on C-BIOS.
#include "../system/machine_fixture.h"
#include "sound/sound.h"

namespace {

// Fixture that loads joystick.rom, powers on and runs 200 frames, so the cartridge's polling loop
// is already going when each test begins.
class JoystickFirmwareTest : public kelvo_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        const kelvo::cartridge_load_result loaded =
            kelvo::load_cartridge_file(KELVO_Z80_DIR "/joystick.rom");
        ASSERT_TRUE(loaded.ok) << loaded.message;
        kelvo::power_on();
        kelvo::emulation_running = 1;
        // 200 frames is given for C-BIOS to boot and hand over to the cartridge before the start
        // check below.
        run_frames(200);
        ASSERT_NE(kelvo::ram[0xE006], 0xAA) << "the cartridge did not start";
    }
};

TEST_F(JoystickFirmwareTest, GtstckAndGttrigReadBothPorts) {
    using namespace kelvo;
    // Expected results per case: stick values follow the table's direction codes (up 1, up-right
    // 2, right 3, down 5, down-left 6, left 7), and each trigger reads 0xFF when pressed and 0
    // otherwise.
    const struct {
        const char* name;
        uint8_t port1, port2;
        uint8_t stick1, stick2;
        uint8_t trig1a, trig2a, trig1b, trig2b;
        // clang-format off
    } cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0, 0},
        {"port 1 up", joy_up, 0, 1, 0, 0, 0, 0, 0},
        {"port 1 up-right, A", joy_up | joy_right | joy_trigger_a, 0, 2, 0, 0xFF, 0, 0, 0},
        {"port 1 down, B", joy_down | joy_trigger_b, 0, 5, 0, 0, 0, 0xFF, 0},
        {"port 2 left, A and B", 0, joy_left | joy_trigger_a | joy_trigger_b, 0, 7, 0, 0xFF, 0, 0xFF},
        {"both: port 1 right, port 2 down-left", joy_right, joy_down | joy_left, 3, 6, 0, 0, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        host_joystick_pins[0] = c.port1;
        host_joystick_pins[1] = c.port2;
        // Three frames give the cartridge time to read the new pins and store fresh results.
        run_frames(3);
        // Results land at 0xE000 to 0xE005: sticks for ports 1 and 2, then trigger A for each
        // port, then trigger B for each; "port 1 up-right, A" expects 2 at 0xE000 and 0xFF at
        // 0xE002.
        EXPECT_EQ(ram[0xE000], c.stick1) << c.name;
        EXPECT_EQ(ram[0xE001], c.stick2) << c.name;
        EXPECT_EQ(ram[0xE002], c.trig1a) << c.name;
        EXPECT_EQ(ram[0xE003], c.trig2a) << c.name;
        EXPECT_EQ(ram[0xE004], c.trig1b) << c.name;
        EXPECT_EQ(ram[0xE005], c.trig2b) << c.name;
    }
}

}  // namespace
