// Frames run without drawing (and without making sound) keep everything the program can observe:
// the same run with and without pictures and samples leaves the same memory, VRAM, VDP, processor
// and PSG, frame by frame the same status byte (what the firmware's interrupt handler read), and
// the same last picture.
#include <cstring>
#include <vector>

#include "machine_fixture.h"
#include "sound/sound.h"

using namespace kelvo;

namespace {

class FrameDrawingTest : public kelvo_test::MachineTest {
protected:
    struct observed {
        std::vector<uint8_t> ram, vram;
        VdpState vdp;
        CpuState cpu;
        PsgState psg;
        std::vector<uint8_t> status_per_frame;
    };

    // The demo cartridge for `frames` frames on a fresh machine and host; only the last frame is
    // drawn, and no sound made, unless `draw_all`.
    observed run_demo(HeadlessHost& host, bool draw_all, int frames) {
        SetUp();
        set_host(&host);
        insert("demo.rom");
        sound_output = draw_all;
        observed seen;
        for (int i = 0; i < frames; ++i) {
            draw_frames = draw_all || i == frames - 1;
            timer_tick();
            // STATFL: the status byte the firmware's interrupt handler read in this frame.
            seen.status_per_frame.push_back(ram[0xF3E7]);
        }
        seen.ram.assign(ram, ram + sizeof ram);
        seen.vram.assign(vdp.vram, vdp.vram + sizeof vdp.vram);
        seen.vdp = vdp;
        seen.cpu = cpu_state;
        seen.psg = psg;
        return seen;
    }
};

TEST_F(FrameDrawingTest, SkippedPicturesChangeNothingTheProgramSees) {
    constexpr int frames = 900;
    HeadlessHost drawn_host(32), skipped_host(32);
    const observed drawn = run_demo(drawn_host, true, frames);
    const observed skipped = run_demo(skipped_host, false, frames);

    // The demo puts five sprites on one line and bounces three more across them: the fifth-sprite
    // flag and collisions must have shown up, or the comparison proves little.
    uint8_t flags = 0;
    for (uint8_t status : drawn.status_per_frame) flags |= status;
    EXPECT_EQ(flags & 0x60, 0x60) << "no fifth sprite or no collision seen";

    EXPECT_EQ(drawn.status_per_frame, skipped.status_per_frame);
    EXPECT_TRUE(drawn.ram == skipped.ram);
    EXPECT_TRUE(drawn.vram == skipped.vram);
    EXPECT_TRUE(drawn.vdp == skipped.vdp);
    EXPECT_TRUE(drawn.cpu == skipped.cpu);
    EXPECT_TRUE(drawn.psg == skipped.psg);
    EXPECT_EQ(std::memcmp(drawn_host.pixels(), skipped_host.pixels(),
                          static_cast<size_t>(drawn_host.pitch()) * surface_height),
              0)
        << "the last frame's picture differs";
}

TEST_F(FrameDrawingTest, AFrameWithoutDrawingLeavesTheSurfaceAndFillsNoPicture) {
    insert("demo.rom");
    run_frames(200);
    std::vector<uint8_t> shown(shown_width * shown_height, 0);
    shown_indices = shown.data();
    const std::vector<uint8_t> before(screen.pixels(),
                                      screen.pixels() + screen.pitch() * surface_height);
    draw_frames = false;
    run_frames(30);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), screen.pixels()));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), shown_width * shown_height);

    // Drawn again, the picture by MSX pixels matches the surface: each MSX pixel is two host
    // pixels wide on the even row of its pair (no scanline or brightness there at these settings).
    draw_frames = true;
    run_frames(1);
    int mismatches = 0;
    for (int y = 0; y < shown_height; ++y) {
        for (int x = 0; x < shown_width; ++x) {
            const uint8_t index = shown[y * shown_width + x];
            ASSERT_TRUE(index >= 1 && index <= 15) << x << "," << y;
            const rgb_colour c = msx_colour(index);
            const uint32_t want = (uint32_t{c.r} << 16) | (c.g << 8) | c.b;
            // The TV border covers the corners of the surface; compare the picture rectangle.
            const bool picture = x >= shown_picture_left && x < shown_picture_left + 256 &&
                                 y >= shown_picture_top && y < shown_picture_top + 192;
            if (picture)
                mismatches += screen.pixel_rgb(2 * x, 2 * y) != want ||
                              screen.pixel_rgb(2 * x + 1, 2 * y) != want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
