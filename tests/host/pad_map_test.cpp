// The game controller's button map: its defaults, its text form (kept in the settings) and
// what a held control does.
#include <gtest/gtest.h>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "sound/sound.h"

namespace {

using namespace kelvo;

// parse_pad_map starts from the defaults whatever map it is given: the map here is zeroed, yet
// empty text yields the default A, Start and stick, and an entry changes only its own control. The
// key actions fit a row-in-high-nibble, bit-in-low-nibble form of the matrix places in
// key_map_test: 0x65 is row 6 bit 5 (F1), 0x46 is row 4 bit 6 (Q), and 0x17 is row 1 bit 7
// (semicolon).
TEST(PadMap, TextGivesTheActionsAndKeepsTheRestAtTheirDefaults) {
    const struct {
        const char* name;
        const char* text;
        int control;
        pad_action action;
    } cases[] = {
        {"empty text: the default A", "", pad_a, {joy_trigger_a, no_pad_key}},
        {"the default Start is F1", "", pad_start, {0, 0x65}},
        {"the default stick", "", pad_stick_left, {joy_left, no_pad_key}},
        {"Guide does nothing by default", "", pad_guide, {0, no_pad_key}},
        {"a key", "Y=stop", pad_y, {0, 0x74}},
        {"a letter, any case", "lb=q", pad_left_shoulder, {0, 0x46}},
        {"a digit", "RB=0", pad_right_shoulder, {0, 0x00}},
        {"a mark", "X=;", pad_x, {0, 0x17}},
        {"a joystick pin on a face button", "B=JOY-UP", pad_b, {joy_up, no_pad_key}},
        {"the d-pad made a key", "DOWN=SPACE", pad_down, {0, 0x80}},
        {"none", "A=NONE", pad_a, {0, no_pad_key}},
        {"the later entry wins, spaces between", "A=F2  A=F3", pad_a, {0, 0x67}},
        {"others untouched", "A=F2", pad_b, {joy_trigger_b, no_pad_key}},
    };
    for (const auto& c : cases) {
        pad_map map{};
        std::string error;
        ASSERT_TRUE(parse_pad_map(c.text, map, error)) << c.name << ": " << error;
        EXPECT_EQ(map[c.control], c.action) << c.name;
    }
}

// Guide is first set to a non-default action, so a failure that reset the map or applied the good
// entries before the bad one would show as a change. The message quotes the refused entry whole;
// an empty control or action counts as unknown.
TEST(PadMap, BadTextIsRefusedNamingTheEntryAndChangesNothing) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"A=F1 Q=F2", "unknown control in 'Q=F2'"}, {"START=F6", "unknown action in 'START=F6'"},
        {"START", "unknown control in 'START'"},    {"=F1", "unknown control in '=F1'"},
        {"A=", "unknown action in 'A='"},
    };
    for (const auto& c : cases) {
        pad_map map = default_pad_map();
        map[pad_guide] = {0, 0x12};
        const pad_map before = map;
        std::string error;
        EXPECT_FALSE(parse_pad_map(c.text, map, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(map, before) << c.text;
    }
}

// Filling every control with one action makes the written text repeat that action's name for each
// control, so a name that reads back as a different action fails here.
TEST(PadMap, EveryActionSurvivesItsTextForm) {
    // Each action on each control, written and read back.
    for (const std::string& name : pad_action_names()) {
        const std::optional<pad_action> action = pad_action_by_name(name);
        ASSERT_TRUE(action) << name;
        EXPECT_EQ(pad_action_name(*action), name);
        pad_map map{};
        for (pad_action& a : map) a = *action;
        pad_map back{};
        std::string error;
        ASSERT_TRUE(parse_pad_map(pad_map_text(map), back, error)) << name << ": " << error;
        EXPECT_EQ(back, map) << name;
    }
    // The default map names every control once.
    EXPECT_EQ(pad_map_text(default_pad_map()).substr(0, 36),
              "A=TRIGGER-A B=TRIGGER-B X=SPACE Y=RE");
}

// Here rows hold set bits for held keys, starting from zero. pad_up and pad_stick_up both give
// joy_up, so pins is the OR of just two values. Start adds F1 at row 6 mask 0x20, Back adds STOP
// at row 7 mask 0x10, and Guide adds nothing.
TEST(PadMap, HeldControlsAddTheirPinsAndKeys) {
    const pad_map map = default_pad_map();
    uint8_t pins = 0;
    uint8_t rows[16] = {};
    for (int control : {pad_a, pad_start, pad_back, pad_up, pad_stick_up, pad_guide})
        press_pad_control(map, control, pins, rows);
    EXPECT_EQ(pins, joy_trigger_a | joy_up);
    EXPECT_EQ(rows[6], 0x20);  // F1
    EXPECT_EQ(rows[7], 0x10);  // STOP
    for (int row : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(rows[row], 0) << row;
}

}  // namespace
