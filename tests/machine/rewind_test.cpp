// Going back with the rewind ring lands on the machine as it was that many frames ago (every
// record a state keeps), runs on from there to the same frames again, keeps no more than it is
// asked to, forgets what other media left, and an input recording in progress keeps the frames
// before the point gone back to and still replays exactly.
#include <map>
#include <vector>

#include "../system/machine_fixture.h"
#include "machine/input_record.h"
#include "machine/rewind.h"
#include "machine/save_state.h"
#include "sound/sound.h"

using namespace kelvo;

namespace {

// Every chunk of a state of the machine now, by name: the records compared one by one.
std::map<std::string, std::vector<uint8_t>> records_now() {
    chunk_file file;
    std::string error;
    const std::vector<uint8_t> state = save_machine_state();
    EXPECT_TRUE(read_chunk_file(state, "KELVOSTA", state_format_major, file, error)) << error;
    std::map<std::string, std::vector<uint8_t>> records;
    for (const chunk& c : file.chunks) records[std::string(c.name.begin(), c.name.end())] = c.data;
    return records;
}

void expect_records(const std::map<std::string, std::vector<uint8_t>>& now,
                    const std::map<std::string, std::vector<uint8_t>>& expected,
                    const std::string& when) {
    ASSERT_EQ(now.size(), expected.size()) << when;
    for (const auto& [name, bytes] : expected) {
        const auto found = now.find(name);
        ASSERT_NE(found, now.end()) << when << ": no " << name;
        EXPECT_TRUE(found->second == bytes) << when << ": record " << name << " differs";
    }
}

class RewindTest : public kelvo_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        insert("joystick.rom");
        power_on();
    }
    void TearDown() override {
        rewind_ring = nullptr;
        frame_input_tap = nullptr;
        host_joystick_pins[0] = host_joystick_pins[1] = 0;
    }
    // The stick moves every few frames, so that every frame's machine differs.
    static void move_stick(int frame) {
        host_joystick_pins[0] = static_cast<uint8_t>((frame / 3) % 16);
    }
};

TEST_F(RewindTest, BackNFramesIsTheMachineOfNFramesAgoAndRunsOnTheSame) {
    struct {
        const char* name;
        int frames_between;
        int back;  // a multiple of frames_between
    } cases[] = {
        {"every frame, one back", 1, 1},
        {"every frame, a second back", 1, 62},
        {"every four frames, eight back", 4, 8},
        {"every four frames, across the boot", 4, 200},
    };
    for (const auto& c : cases) {
        reset_machine_state();
        SetUp();
        RewindRing ring(c.frames_between);
        rewind_ring = &ring;
        constexpr int total = 300;
        std::map<int, std::map<std::string, std::vector<uint8_t>>> seen;
        for (int frame = 0; frame < total; ++frame) {
            move_stick(frame);
            timer_tick();
            if (frame + 1 >= total - c.back) seen[frame + 1] = records_now();
        }
        int back = 0;
        while (back < c.back) {
            const int step = ring.step_back();
            ASSERT_EQ(step, c.frames_between) << c.name << " after " << back;
            back += step;
        }
        expect_records(records_now(), seen[total - c.back], c.name);
        // On from there with the same inputs: the same frames again.
        for (int frame = total - c.back; frame < total; ++frame) {
            move_stick(frame);
            timer_tick();
        }
        expect_records(records_now(), seen[total], std::string(c.name) + ", run on");
    }
}

TEST_F(RewindTest, KeepsAsFarBackAsAskedAndNothingFromOtherMedia) {
    RewindRing ring(4, 40);
    rewind_ring = &ring;
    run_frames(200);
    EXPECT_EQ(ring.frames_kept(), 40);
    int back = 0;
    while (const int step = ring.step_back()) back += step;
    EXPECT_EQ(back, 40) << "no further than the frames kept";
    EXPECT_GT(ring.memory_used(), 0u);

    run_frames(10);
    // Another cartridge: nothing kept fits the machine now, even before the next snapshot.
    insert("joystick.rom");
    EXPECT_EQ(ring.step_back(), 0);
    EXPECT_EQ(ring.frames_kept(), 0);
    run_frames(8);
    EXPECT_EQ(ring.step_back(), 4) << "the ring starts again with the new media";
}

TEST_F(RewindTest, ARecordingKeepsTheFramesBeforeTheRewindAndReplaysExactly) {
    struct {
        const char* name;
        int rewind_at;  // frames recorded when the machine goes back
        int back;
        int recorded;  // the recording's frames at the end
    } cases[] = {
        {"back within the recording", 120, 40, 120 - 40 + 60},
        {"back past its start", 28, 48, 60},
    };
    for (const auto& c : cases) {
        reset_machine_state();
        SetUp();
        RewindRing ring(4);
        rewind_ring = &ring;
        run_frames(100);
        const std::vector<uint8_t> start = save_machine_state();
        InputRecorder recorder;
        frame_input_tap = &recorder;
        for (int frame = 0; frame < c.rewind_at; ++frame) {
            move_stick(frame);
            timer_tick();
        }
        int back = 0;
        while (back < c.back) back += ring.step_back();
        ASSERT_EQ(back, c.back) << c.name;
        // Other inputs after the rewind than before it.
        for (int frame = 0; frame < 60; ++frame) {
            host_joystick_pins[0] = static_cast<uint8_t>(frame % 5 == 0 ? joy_left : joy_up);
            timer_tick();
        }
        frame_input_tap = nullptr;
        rewind_ring = nullptr;
        const auto recorded = records_now();
        EXPECT_EQ(recorder.frames(), c.recorded) << c.name;
        EXPECT_EQ(recorder.rewinds(), 1) << c.name;

        chunk_file file;
        std::string error;
        const std::vector<uint8_t> bytes = recorder.recording();
        ASSERT_TRUE(read_chunk_file(bytes, "KELVOREC", recording_format_major, file, error));
        ASSERT_NE(file.find("RWND"), nullptr) << c.name << ": the rewind is noted";

        // The replay starts from the recording's own state, whatever the machine is now.
        ASSERT_TRUE(load_machine_state(start, "start").ok);
        InputPlayer player;
        const state_result started = player.start(bytes, "recording");
        ASSERT_TRUE(started.ok) << c.name << ": " << started.message;
        frame_input_tap = &player;
        host_joystick_pins[0] = 0;
        for (int i = 0; i < player.length(); ++i) timer_tick();
        frame_input_tap = nullptr;
        EXPECT_TRUE(player.problem().empty()) << c.name << ": " << player.problem();
        expect_records(records_now(), recorded, std::string(c.name) + ", replayed");
    }
}

TEST_F(RewindTest, GoingBackDuringAReplayEndsIt) {
    RewindRing ring(4);
    rewind_ring = &ring;
    InputRecorder recorder;
    frame_input_tap = &recorder;
    run_frames(40);
    frame_input_tap = nullptr;
    InputPlayer player;
    ASSERT_TRUE(player.start(recorder.recording(), "recording").ok);
    frame_input_tap = &player;
    run_frames(20);
    ASSERT_EQ(ring.step_back(), 4);
    EXPECT_TRUE(player.done());
    EXPECT_NE(player.problem().find("went back 4 frames"), std::string::npos) << player.problem();
}

}  // namespace
