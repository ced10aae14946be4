// C-BIOS boots on our machine: its message reaches VRAM's name table and the picture.
#include "machine_fixture.h"

using namespace kelvo;

namespace {

class BootTest : public kelvo_test::MachineTest {};

TEST_F(BootTest, CbiosWithoutCartridgeSaysSo) {
    run_frames(200);
    const std::string text = name_table_text();
    EXPECT_NE(text.find("No cartridge found."), std::string::npos) << text;
    // The message is drawn: picture rows of the first text lines hold foreground pixels.
    int drawn = 0;
    for (int row = 48; row < 48 + 2 * 64; ++row) drawn += pixels_unlike_backdrop(row);
    EXPECT_GT(drawn, 500);
    // C-BIOS switched RAM into the upper windows (slot 2) and enabled the frame interrupt.
    EXPECT_EQ(slot_state.primary_slot_register >> 4, 0xA);
    EXPECT_TRUE(vdp.vdp_register[1] & 0x40);
}

TEST_F(BootTest, SixteenBitSurfaceShowsTheSamePicture) {
    HeadlessHost narrow(16);
    set_host(&narrow);
    pixel_depth = 16;
    run_frames(200);
    int drawn = 0;
    for (int row = 48; row < 48 + 2 * 64; row += 2)
        for (int x = 40; x < 552; ++x)
            drawn += narrow.pixel_rgb(x, row) != narrow.pixel_rgb(20, row);
    EXPECT_GT(drawn, 250);
    set_host(&screen);
    pixel_depth = 32;
}

}  // namespace
