// The PSG's registers through ports 0xA0-0xA2: widths, read-back, and R14's joystick pins and
// mouse.
#include "sound_fixture.h"

namespace {

using kelvo_test::SoundTest;

TEST_F(SoundTest, RegistersReadBackOnlyTheirBits) {
    const struct {
        int reg;
        int mask;
    } cases[] = {{0, 0xFF},  {1, 0x0F},  {2, 0xFF},  {3, 0x0F},  {4, 0xFF},
                 {5, 0x0F},  {6, 0x1F},  {7, 0xFF},  {8, 0x1F},  {9, 0x1F},
                 {10, 0x1F}, {11, 0xFF}, {12, 0xFF}, {13, 0x0F}, {15, 0xFF}};
    for (const auto& c : cases) {
        for (int value : {0xFF, 0xA5, 0x00}) {
            write(c.reg, value);
            EXPECT_EQ(read(c.reg), value & c.mask) << "R" << c.reg << " written " << value;
        }
    }
    // Only the low four bits of the select port count.
    write(0x1F, 0x42);
    EXPECT_EQ(read(15), 0x42);
}

TEST_F(SoundTest, R14ReadsTheJoystickPortChosenByR15) {
    const struct {
        const char* name;
        uint8_t port1, port2;  // pins pressed
        int r15;
        int r14;
        // clang-format off
    } cases[] = {
        {"nothing pressed", 0, 0, 0x0F, 0xFF},
        {"port 1 up and trigger A", kelvo::joy_up | kelvo::joy_trigger_a, 0, 0x0F, 0xEE},
        {"port 1 right and trigger B", kelvo::joy_right | kelvo::joy_trigger_b, 0, 0x0F, 0xD7},
        {"port 2 not selected", 0, kelvo::joy_down, 0x0F, 0xFF},
        {"port 2 selected", kelvo::joy_left, kelvo::joy_down | kelvo::joy_trigger_a, 0x4F, 0xED},
        {"port 1 trigger outputs low read pressed", 0, 0, 0x0C, 0xCF},
        {"port 2 trigger outputs low read pressed", 0, 0, 0x43, 0xCF},
        {"port 1 pin 6 low only", 0, 0, 0x0E, 0xEF},
    };
    // clang-format on
    for (const auto& c : cases) {
        kelvo::joystick_pins[0] = c.port1;
        kelvo::joystick_pins[1] = c.port2;
        write(15, c.r15);
        EXPECT_EQ(read(14), c.r14) << c.name;
    }
    // R14 is input only: a write does not change what it reads.
    kelvo::joystick_pins[0] = 0;
    write(15, 0x0F);
    write(14, 0x00);
    EXPECT_EQ(read(14), 0xFF);
}

TEST_F(SoundTest, AMouseShowsItsNibblesAtEachChangeOfPin8) {
    using namespace kelvo;
    // 144 to the left and 52 down: X 0x7F now and 0x11 at the next reading, Y 0xCC.
    mouse_frame_input = {1, -144, 52};
    start_mouse_frame(59520);
    joystick_pins[0] = joy_trigger_b;
    const struct {
        const char* name;
        int tstate;
        int r15;
        int r14;
    } steps[] = {
        {"X high", 10000, 0x1F, 0xD7},
        {"X low", 10100, 0x0F, 0xDF},
        {"a change after a rest starts again: X high", 20000, 0x1F, 0xD1},
        {"X low", 20100, 0x0F, 0xD1},
        {"Y high", 20200, 0x1F, 0xD0},
        {"Y low", 20300, 0x0F, 0xD0},
        {"pin 8 of port 2 leaves port 1's mouse alone", 20400, 0x2F, 0xD0},
        {"the change after the fourth starts again", 20500, 0x1F, 0xD0},
        {"port 2 shows its joystick", 20600, 0x5F, 0xFF},
    };
    for (const auto& step : steps) {
        write(15, step.r15, step.tstate);
        EXPECT_EQ(read(14), step.r14) << step.name;
    }
    EXPECT_EQ(mouse.nibble, 0) << "the last change started a reading";
}

TEST_F(SoundTest, MachineResetPutsThePsgBackToPowerOn) {
    write(8, 15);
    write(13, 0x0E);
    kelvo::joystick_pins[0] = kelvo::joy_up;
    kelvo::reset_machine_state();
    for (int reg : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15})
        EXPECT_EQ(read(reg), 0) << "R" << reg;
    // R15 at 0 drives both trigger lines low until the firmware sets it.
    EXPECT_EQ(read(14), 0xCF);
}

}  // namespace
