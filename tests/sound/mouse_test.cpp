// The MSX mouse through kelvo-run's --mouse: a cartridge of our own toggles pin 8 and reads the
// four nibbles on each port every frame, and keeps the sums of the X and Y bytes it read (X
// positive to the left, Y upwards), the buttons and the last bytes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../runner/run_kelvo.h"

namespace {

const std::string cartridge = " --rom " KELVO_Z80_DIR "/mouse.rom --frames 300";

TEST(MouseRun, TheCartridgeReadsTheMovementAndButtons) {
    // Port 1's results at 0xE000, port 2's at 0xE010: X sum (16-bit), Y sum, buttons, last X,
    // last Y. The cartridge runs from about frame 140.
    const kelvo::testing::check_case cases[] = {
        {"still", cartridge + " --mouse 200:0,0 --expect-memory end:0xE000=0,0,0,0,0", 0, ""},
        {"right 5 and up 3 read as -5 and +3",
         cartridge + " --mouse 200:5,-3 --expect-memory end:0xE000=0xFB,0xFF,3,0,0", 0, ""},
        {"several moves add up",
         cartridge + " --mouse 200:1,2 --mouse 210:30,40 --mouse 220:-7,0"
                     " --expect-memory end:0xE000=0xE8,0xFF,0xD6,0xFF",
         0, ""},
        {"200 to the left is read as 127, then 73",
         cartridge + " --mouse 200:-200,0 --expect-memory 201:0xE005=0x7F"
                     " --expect-memory 202:0xE005=0x49 --expect-memory end:0xE000=0xC8,0",
         0, ""},
        {"left button held", cartridge + " --mouse 200:0,0,1 --expect-memory end:0xE004=0x10", 0,
         ""},
        {"both buttons, then released",
         cartridge + " --mouse 200:0,0,3 --mouse 250:0,0 --expect-memory 249:0xE004=0x30"
                     " --expect-memory end:0xE004=0",
         0, ""},
        {"on port 2",
         cartridge +
             " --mouse-port 2 --mouse 200:-4,4,2 --expect-memory end:0xE010=4,0,0xFC,0xFF,0x20",
         0, ""},
        {"bad DX", cartridge + " --mouse 200:x,0", 2, "--mouse: bad DX"},
        {"DY out of range", cartridge + " --mouse 200:0,40000", 2, "--mouse: bad DY"},
        {"bad buttons", cartridge + " --mouse 200:0,0,4", 2, "--mouse: bad BUTTONS"},
        {"no DY", cartridge + " --mouse 200:5", 2, "--mouse wants FRAME:DX,DY[,BUTTONS]"},
        {"frame past the end", cartridge + " --mouse 300:0,0", 2, "--mouse: frame 300"},
        {"bad port", cartridge + " --mouse-port 3", 2, "--mouse-port must be 1 or 2"},
    };
    kelvo::testing::expect_runs(cases);
}

TEST(MouseRun, ARecordingReplaysTheMouse) {
    const std::string file =
        ::testing::TempDir() + "kelvo-mouse-" + std::to_string(getpid()) + ".kir";
    const std::string expected = " --expect-memory end:0xE010=0x0C,0,0xF1,0xFF,0x10";
    const kelvo::testing::check_case cases[] = {
        {"recorded",
         cartridge + " --mouse-port 2 --mouse 190:-5,7,1 --mouse 230:-7,8,1 --record " + file +
             expected,
         0, ""},
        {"replayed without --mouse", cartridge + " --replay " + file + expected, 0, ""},
    };
    kelvo::testing::expect_runs(cases);
    std::remove(file.c_str());
}

}  // namespace
