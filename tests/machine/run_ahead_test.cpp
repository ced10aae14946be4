// Run-ahead shows a key that many frames sooner, and leaves the machine itself, its states and
// its recordings as they are without it.
#include <vector>

#include "../system/machine_fixture.h"
#include "keyboard/keyboard.h"
#include "machine/input_record.h"
#include "machine/save_state.h"
#include "sound/sound.h"

using namespace kelvo;

namespace {

constexpr uint8_t key_colour = 15, idle_colour = 4;

class RunAheadTest : public kelvo_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        shown_indices = shown.data();
        insert("key_flash.rom");
        power_on();
        run_frames(200);
        ASSERT_EQ(top_backdrop(), idle_colour) << "the cartridge did not start";
    }
    void TearDown() override {
        shown_indices = nullptr;
        run_ahead_frames = 0;
        frame_input_tap = nullptr;
    }
    // The backdrop left of the first picture line, as the last frame showed it.
    uint8_t top_backdrop() const { return shown[shown_picture_top * shown_width + 5]; }

    std::vector<uint8_t> shown = std::vector<uint8_t>(shown_width * shown_height);
};

TEST_F(RunAheadTest, TheFirstFrameThatShowsAKeyIsNFramesEarlier) {
    for (const uint32_t ahead : {0u, 1u, 2u}) {
        reset_machine_state();
        SetUp();
        run_ahead_frames = ahead;
        run_frames(3);
        screen.set_key(DIK_SPACE, true);
        int ticks = 0;
        while (ticks < 10 && top_backdrop() != key_colour) {
            timer_tick();
            ++ticks;
        }
        // The cartridge reads the key at the end of the first frame and colours from the end
        // of the next: the third frame is the first to show it at the top.
        EXPECT_EQ(ticks, 3 - static_cast<int>(ahead)) << "run-ahead " << ahead;
        screen.set_key(DIK_SPACE, false);
    }
}

TEST_F(RunAheadTest, StatesAndRecordingsAreThoseOfTheMachineWithout) {
    struct run {
        std::vector<std::vector<uint8_t>> states;
        std::vector<uint8_t> recording;
    };
    auto record = [&](uint32_t ahead) {
        reset_machine_state();
        SetUp();
        run_ahead_frames = ahead;
        InputRecorder recorder;
        frame_input_tap = &recorder;
        run r;
        for (int frame = 0; frame < 40; ++frame) {
            screen.set_key(DIK_SPACE, frame % 7 < 3);
            timer_tick();
            r.states.push_back(save_machine_state());
        }
        frame_input_tap = nullptr;
        r.recording = recorder.recording();
        screen.set_key(DIK_SPACE, false);
        return r;
    };
    const run without = record(0);
    for (const uint32_t ahead : {1u, 2u}) {
        const run with = record(ahead);
        for (size_t i = 0; i < without.states.size(); ++i)
            ASSERT_TRUE(with.states[i] == without.states[i])
                << "run-ahead " << ahead << ": the state after frame " << i << " differs";
        EXPECT_TRUE(with.recording == without.recording) << "run-ahead " << ahead;
    }
}

}  // namespace
