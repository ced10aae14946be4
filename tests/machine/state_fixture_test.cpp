// States written by earlier versions of the format still load: each fixture (made by
// make-state-fixtures on its own tiny firmware) comes back as the machine it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "machine/save_state.h"
#include "memory/memory.h"
#include "video/video.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

TEST(StateFixtures, EveryReleasedFormatVersionLoadsAndRunsOn) {
    HeadlessHost screen(32);
    set_host(&screen);
    const std::filesystem::path folder = KELVO_SOURCE_DIR "/tests/machine/fixtures";
    int fixtures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".kst") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++fixtures;
        ASSERT_TRUE(boot_machine({.firmware = {KELVO_Z80_DIR "/state_fixture_bios.rom", ""},
                                  .timing = Timing::pal})
                        .ok);
        const state_result loaded = load_state_file(entry.path());
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_EQ(machine_timing(), Timing::spec) << "every released state is of the `spec` timing";

        // Saved after 100 frames, with SPACE (row 8, bit 0) held since frame 90.
        const int count = ram[0xC000] | ram[0xC001] << 8;
        EXPECT_GE(count, 98);
        EXPECT_LE(count, 100);
        EXPECT_EQ(vdp.vdp_register[1], 0xE0);
        EXPECT_EQ(slot_state.primary_slot_register, 0xA0);
        EXPECT_EQ(keyboard.key_rows[8], 0xFE);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(vdp.vram + 0x1800), 13),
                  "STATE FIXTURE");

        emulation_running = 1;
        for (int i = 0; i < 10; ++i) timer_tick();
        EXPECT_EQ(ram[0xC000] | ram[0xC001] << 8, count + 10)
            << "the firmware goes on counting frames";
        EXPECT_EQ(vdp.vram[0x1820], static_cast<uint8_t>(count + 10));
    }
    EXPECT_GE(fixtures, 1);
}

}  // namespace
