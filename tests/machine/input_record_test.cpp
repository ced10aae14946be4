// Recordings of a run with the user's edits between frames (resets, a power cycle, memory
// written, the clock or the timing changed, a disk of either size put in) replay to the same machine; runs outside whole frames end the
// recording before them; recordings of every earlier format version still replay; the joystick
// pins a frame sees are those taken before it, whenever the host writes them.
#include <unistd.h>
#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <thread>
#include <vector>

#include "../system/machine_fixture.h"
#include "debugger/debugger.h"
#include "disk/disk.h"
#include "files/files.h"
#include "machine/input_record.h"
#include "machine/save_state.h"
#include "sound/sound.h"

using namespace kelvo;

namespace {

struct machine_picture {
    std::vector<uint8_t> ram, vram;
    std::array<uint16_t, 8> registers;
    std::array<uint8_t, 8> vdp_registers;
    int32_t slice_length;
};

machine_picture picture_now() {
    machine_picture p{{ram, ram + sizeof(ram)},
                      {vdp.vram, vdp.vram + sizeof(vdp.vram)},
                      snapshot_registers(cpu_state),
                      {},
                      cpu_state.slice_length};
    for (int i = 0; i < 8; ++i) p.vdp_registers[i] = vdp.vdp_register[i];
    return p;
}

void expect_same(const machine_picture& a, const machine_picture& b) {
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
    EXPECT_TRUE(a.vram == b.vram) << "video memory differs";
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_EQ(a.vdp_registers, b.vdp_registers);
    EXPECT_EQ(a.slice_length, b.slice_length);
}

class RecordingTest : public kelvo_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        start_joystick_cartridge();
    }
    void TearDown() override {
        frame_input_tap = nullptr;
        host_joystick_pins[0] = host_joystick_pins[1] = 0;
    }
    void start_joystick_cartridge() {
        insert("joystick.rom");
        power_on();
        run_frames(150);
        ASSERT_NE(ram[0xE006], 0xAA) << "the cartridge did not start";
    }
    // A machine as the recording's start found it: the same firmware and cartridge, whatever
    // the host holds.
    void replay(const std::vector<uint8_t>& recording, InputPlayer& player) {
        reset_machine_state();
        load_default_key_map();
        ASSERT_TRUE(load_firmware({"/usr/share/cbios/cbios_main_msx1.rom", ""}).ok);
        insert("joystick.rom");
        power_on();
        emulation_running = 1;
        const state_result started = player.start(recording, "recording");
        ASSERT_TRUE(started.ok) << started.message;
        frame_input_tap = &player;
        for (int i = 0; i < player.length(); ++i) {
            host_joystick_pins[0] = joy_up;  // the replay's pins win over the host's
            timer_tick();
        }
        frame_input_tap = nullptr;
        EXPECT_TRUE(player.problem().empty()) << player.problem();
    }
};

TEST_F(RecordingTest, ResetsPowerCycleEditsAndJoystickReplayToTheSameMachine) {
    const uint8_t poke[] = {0x12, 0x34, 0x56};
    const uint8_t video_poke[] = {0x77, 0x88};
    InputRecorder recorder;
    frame_input_tap = &recorder;
    for (int frame = 0; frame < 420; ++frame) {
        // Between frames, as the desktop's menus and debugger do it with the machine paused.
        switch (frame) {
            case 10: host_joystick_pins[0] = joy_left | joy_trigger_a; break;
            case 30: host_joystick_pins[0] = 0; break;
            case 40: make_machine_edit({machine_edit_kind::reset}); break;
            case 100: make_machine_edit({machine_edit_kind::power_cycle}); break;
            case 160: machine_debug_target().reset(); break;
            case 330: host_joystick_pins[1] = joy_down; break;
            case 345: cpu_state.slice_length = 150; break;
            case 380:
                make_machine_edit({machine_edit_kind::ram, 0xD000, poke});
                make_machine_edit({machine_edit_kind::vram, 0x3FFF, video_poke});
                break;
            case 400: host_joystick_pins[0] = joy_right; break;
        }
        timer_tick();
    }
    frame_input_tap = nullptr;
    const machine_picture recorded = picture_now();
    ASSERT_EQ(recorder.frames(), 420);
    ASSERT_EQ(ram[0xD001], 0x34);
    ASSERT_EQ(vdp.vram[0x3FFF], 0x77);
    ASSERT_EQ(vdp.vram[0x0000], 0x88) << "a video memory edit wraps at its end";
    ASSERT_EQ(ram[0xE000], 3) << "the cartridge reads the stick held at the end";

    host_joystick_pins[0] = host_joystick_pins[1] = 0;
    InputPlayer player;
    replay(recorder.recording(), player);
    EXPECT_EQ(player.frame(), 420);
    expect_same(picture_now(), recorded);
}

TEST_F(RecordingTest, TheTimingItStartsInAndItsChangesReplay) {
    select_timing(Timing::ntsc);
    InputRecorder recorder;
    frame_input_tap = &recorder;
    for (int frame = 0; frame < 200; ++frame) {
        if (frame == 60) select_timing(Timing::pal);
        if (frame == 90) host_joystick_pins[0] = joy_left;
        if (frame == 150) select_timing(Timing::spec);
        if (frame == 170) select_timing(Timing::ntsc);
        timer_tick();
    }
    frame_input_tap = nullptr;
    const machine_picture recorded = picture_now();
    const std::vector<int16_t> sound(last_frame_samples(),
                                     last_frame_samples() + frame_sample_count());

    host_joystick_pins[0] = 0;
    select_timing(Timing::spec);
    InputPlayer player;
    replay(recorder.recording(), player);
    EXPECT_EQ(player.frame(), 200);
    EXPECT_EQ(machine_timing(), Timing::ntsc);
    expect_same(picture_now(), recorded);
    EXPECT_EQ(
        std::vector<int16_t>(last_frame_samples(), last_frame_samples() + frame_sample_count()),
        sound)
        << "the last frame sounds the same";
}

TEST_F(RecordingTest, DisksOfBothSizesChangedDuringTheRunReplay) {
    for (const size_t size : {single_sided_disk_image_size, disk_image_size}) {
        SCOPED_TRACE(size);
        install_disk_image(nullptr);
        std::vector<uint8_t> disk(size);
        for (size_t i = 0; i < size; ++i) disk[i] = static_cast<uint8_t>(i * 5 + i / 512);
        InputRecorder recorder;
        frame_input_tap = &recorder;
        for (int frame = 0; frame < 40; ++frame) {
            if (frame == 20) {
                ASSERT_TRUE(load_disk_image_bytes(disk.data(), disk.size()).ok);
            }
            timer_tick();
        }
        frame_input_tap = nullptr;

        install_disk_image(nullptr);
        InputPlayer player;
        replay(recorder.recording(), player);
        ASSERT_NE(disk_image, nullptr);
        EXPECT_EQ(disk_image_length, size);
        EXPECT_TRUE(std::equal(disk.begin(), disk.end(), disk_image));
        install_disk_image(nullptr);
        start_joystick_cartridge();
    }
}

TEST_F(RecordingTest, AStateLoadedInTheReplayOpensNoFileItNames) {
    // The replay's frames run on the tick's thread, and a path inside a file is the file's word,
    // not the user's: a state loaded mid-replay takes the disk the replay put in the drive.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kelvo-replay-disk-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto write_disk = [&](const char* name, uint8_t fill) {
        const std::filesystem::path path = folder / name;
        std::string error;
        const std::vector<uint8_t> image(disk_image_size, fill);
        EXPECT_TRUE(write_file_atomically(path, image, error)) << error;
        return path;
    };
    const std::filesystem::path first = write_disk("first.dsk", 0x11);
    const std::filesystem::path second = write_disk("second.dsk", 0x22);
    ASSERT_TRUE(load_disk_image_file(first).ok);
    const std::vector<uint8_t> with_first = save_machine_state();
    ASSERT_TRUE(load_disk_image_file(second).ok);

    InputRecorder recorder;
    frame_input_tap = &recorder;
    run_frames(5);
    ASSERT_TRUE(load_disk_image_file(first).ok);
    ASSERT_TRUE(make_machine_edit({machine_edit_kind::state, 0, with_first}));
    ASSERT_EQ(disk_image[0], 0x11);
    run_frames(5);
    frame_input_tap = nullptr;

    // Replayed with the file gone: the disk came from the recording, not from the path.
    ASSERT_TRUE(load_disk_image_file(second).ok);
    InputPlayer player;
    const state_result started = player.start(recorder.recording(), "recording");
    ASSERT_TRUE(started.ok) << started.message;
    std::filesystem::remove(first);
    frame_input_tap = &player;
    for (int i = 0; i < player.length(); ++i) timer_tick();
    frame_input_tap = nullptr;
    EXPECT_TRUE(player.problem().empty()) << player.problem();
    ASSERT_NE(disk_image, nullptr);
    EXPECT_EQ(disk_image[0], 0x11);
    std::filesystem::remove_all(folder);
}

TEST_F(RecordingTest, ARunOutsideWholeFramesEndsTheRecordingBeforeIt) {
    struct {
        const char* name;
        void (*leave)();  // between frames 40 and 41
        int frames;       // whole frames the recording keeps
    } cases[] = {
        // The step runs between frames: all 41 frames before it were whole.
        {"debugger step", [] { machine_debug_target().step(); }, 41},
        // The next frame stops at the interrupt's entry, cut short: it is not kept.
        {"breakpoint stop", [] { cpu_state.breakpoint = 0x0038; }, 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputRecorder recorder;
        frame_input_tap = &recorder;
        machine_picture before_leaving;
        for (int frame = 0; frame < 60; ++frame) {
            if (frame == 20) host_joystick_pins[0] = joy_up;
            if (frame == 41) {
                before_leaving = picture_now();
                c.leave();
            }
            timer_tick();
            if (pause_holds() > 0) {
                // Stopped at the breakpoint: the user runs on.
                ASSERT_TRUE(release_breakpoint_hold());
                ASSERT_EQ(emulation_running.load(), 1u);
            }
        }
        frame_input_tap = nullptr;
        EXPECT_TRUE(recorder.ended());
        EXPECT_FALSE(recorder.end_reason().empty());
        EXPECT_EQ(recorder.frames(), c.frames);

        InputPlayer player;
        replay(recorder.recording(), player);
        EXPECT_EQ(player.frame(), c.frames);
        expect_same(picture_now(), before_leaving);
        host_joystick_pins[0] = 0;
        start_joystick_cartridge();
    }
}

TEST_F(RecordingTest, ARecordingThatWouldGrowPastWhatAReplayReadsEndsBeforeIt) {
    // Each insert carries a whole 2 MB cartridge into the recording; the fourth does not fit.
    std::vector<uint8_t> image(largest_cartridge);
    InputRecorder recorder;
    frame_input_tap = &recorder;
    for (int frame = 0; frame < 60; ++frame) {
        if (frame % 10 == 5) {
            image[0] = static_cast<uint8_t>(frame);
            ASSERT_TRUE(
                load_cartridge_bytes(image.data(), image.size(), mapper_type::ascii16, "big").ok);
        }
        timer_tick();
    }
    frame_input_tap = nullptr;
    EXPECT_TRUE(recorder.ended());
    EXPECT_EQ(recorder.frames(), 35) << "the frames before the insert that did not fit";
    EXPECT_NE(recorder.end_reason().find("8 MB"), std::string::npos) << recorder.end_reason();

    const std::vector<uint8_t> bytes = recorder.recording();
    insert("joystick.rom");
    InputPlayer player;
    const state_result started = player.start(bytes, "full.kir");
    ASSERT_TRUE(started.ok) << started.message;
    EXPECT_EQ(player.length(), 35);
}

TEST_F(RecordingTest, AClockChangeNoMachineRunsWithIsRefused) {
    InputRecorder recorder;
    frame_input_tap = &recorder;
    for (int frame = 0; frame < 5; ++frame) timer_tick();
    frame_input_tap = nullptr;
    const std::vector<uint8_t> good = recorder.recording();
    const struct {
        int32_t slice_length;
        bool replays;
    } cases[] = {{0, false},         {-1, false}, {20'001, false},
                 {INT32_MAX, false}, {1, true},   {20'000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slice_length);
        chunk_file file;
        std::string error;
        ASSERT_TRUE(read_chunk_file(good, "KELVOREC", recording_format_major, file, error));
        for (chunk& part : file.chunks) {
            if (std::string(part.name.data(), 4) != "EVNT") continue;
            chunk_writer clock;
            clock.put(uint32_t{4});
            clock.put(uint8_t{5});
            clock.put(c.slice_length);
            part.data.insert(part.data.end(), clock.data.begin(), clock.data.end());
        }
        InputPlayer player;
        const state_result started = player.start(write_chunk_file("KELVOREC", file), "clock.kir");
        EXPECT_EQ(started.ok, c.replays) << started.message;
        if (!c.replays) {
            EXPECT_NE(started.message.find("damaged"), std::string::npos) << started.message;
        }
    }
}

// The firmware of the state fixtures counts frames at 0xC000; each fixture recording holds 100
// frames with SPACE (row 8, bit 0) held from frame 90.
TEST(RecordingFixtures, EveryReleasedFormatVersionReplays) {
    HeadlessHost screen(32);
    set_host(&screen);
    const std::filesystem::path folder = KELVO_SOURCE_DIR "/tests/machine/fixtures";
    int fixtures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".kir") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++fixtures;
        reset_machine_state();
        ASSERT_TRUE(load_firmware({KELVO_Z80_DIR "/state_fixture_bios.rom", ""}).ok);
        power_on();
        select_timing(Timing::ntsc);
        const file_read_result file =
            read_host_file(entry.path().native(), largest_recording_file, "recording");
        ASSERT_TRUE(file.ok) << file.message;
        InputPlayer player;
        const state_result started = player.start(file.bytes, entry.path().string());
        ASSERT_TRUE(started.ok) << started.message;
        EXPECT_EQ(machine_timing(), Timing::spec);
        ASSERT_EQ(player.length(), 100);
        const int count = ram[0xC000] | ram[0xC001] << 8;
        frame_input_tap = &player;
        emulation_running = 1;
        for (int i = 0; i < 100; ++i) timer_tick();
        frame_input_tap = nullptr;
        EXPECT_TRUE(player.done());
        EXPECT_EQ(ram[0xC000] | ram[0xC001] << 8, count + 100);
        EXPECT_EQ(keyboard.key_rows[8], 0xFE);
    }
    EXPECT_GE(fixtures, 1);
}

// A program that has the host's pins written from another thread in the middle of its first
// frame, and reads them in its interrupt routine at the end of every frame into 0xC000 on.
constexpr uint8_t pin_reader[] = {
    0xF3,              // di
    0x31, 0x00, 0xF0,  // ld sp, 0F000h
    0x3E, 0xA0,        // ld a, 0A0h: RAM in pages 2 and 3
    0xD3, 0xA8,        // out (0A8h), a
    0x3E, 0x20,        // ld a, 20h: VDP R1 = frame interrupt on
    0xD3, 0x99,        // out (99h), a
    0x3E, 0x81,        // ld a, 81h
    0xD3, 0x99,        // out (99h), a
    0x3E, 0x0E,        // ld a, 14: the PSG's joystick port
    0xD3, 0xA0,        // out (0A0h), a
    0x21, 0x00, 0xC0,  // ld hl, 0C000h
    0xD3, 0x10,        // out (10h), a: the test writes the host's pins now
    0xED, 0x56,        // im 1
    0xFB,              // ei
    0x76,              // halt
    0x18, 0xFD,        // jr halt
};
constexpr uint8_t pin_reader_interrupt[] = {
    0xDB, 0x99,  // in a, (99h): takes the frame flag away
    0xDB, 0xA2,  // in a, (0A2h): the pins, a pressed one reads 0
    0x77,        // ld (hl), a
    0x23,        // inc hl
    0xFB,        // ei
    0xC9,        // ret
};

TEST(JoystickLatch, PinsWrittenDuringAFrameReachTheMachineFromTheNextFrameOn) {
    HeadlessHost screen(32);
    set_host(&screen);
    reset_machine_state();
    std::copy(std::begin(pin_reader), std::end(pin_reader), main_rom);
    std::copy(std::begin(pin_reader_interrupt), std::end(pin_reader_interrupt), main_rom + 0x38);
    port_out_table[0x10] = [](uint8_t) {
        std::thread controller([] { host_joystick_pins[0].store(joy_left); });
        controller.join();
    };
    power_on();
    std::fill(ram + 0xC000, ram + 0xC004, 0);
    emulation_running = 1;
    for (int i = 0; i < 3; ++i) timer_tick();
    EXPECT_EQ(host_joystick_pins[0].load(), joy_left) << "the program did not reach the port";
    EXPECT_EQ(ram[0xC000] & 0x3F, 0x0F) << "the first frame sees the pins it began with";
    EXPECT_EQ(ram[0xC001] & 0x3F, 0x0F & ~joy_left) << "the next frame sees the new ones";
    EXPECT_EQ(ram[0xC002] & 0x3F, 0x0F & ~joy_left);
    host_joystick_pins[0] = 0;
}

}  // namespace
