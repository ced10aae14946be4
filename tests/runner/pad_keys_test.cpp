// A game controller's buttons as MSX keys through kelvo-run's --press JOY1-...: the default
// button map, seen by a cartridge of our own that copies keyboard rows 6-8 (0xE000-0xE002).
#include <string>

#include "run_kelvo.h"

namespace {

const std::string cartridge = " --rom " KELVO_Z80_DIR "/keys.rom --frames 260";

TEST(PadKeysRun, ControllerButtonsPressTheirMsxKeys) {
    const kelvo::testing::check_case cases[] = {
        {"START is F1", cartridge + " --press 200:JOY1-START:40 --expect-memory 230:0xE000=0xDF", 0,
         ""},
        {"port 2's BACK is STOP",
         cartridge + " --press 200:JOY2-BACK:40 --expect-memory 230:0xE001=0xEF", 0, ""},
        {"X and Y are SPACE and RETURN, RT is F5",
         cartridge +
             " --press 200:joy1-x,JOY1-Y,JOY1-RT:40 --expect-memory 230:0xE000=0xFF,0x7D,0xFE",
         0, ""},
        {"released after the count",
         cartridge + " --press 200:JOY1-START:10 --expect-memory end:0xE000=0xFF", 0, ""},
        {"A stays a trigger, not a key",
         cartridge +
             " --press 200:JOY1-A,JOY1-STICK-UP:40 --expect-memory 230:0xE000=0xFF,0xFF,0xFF",
         0, ""},
        {"an unknown control", cartridge + " --press 200:JOY1-SELECT:40", 2,
         "unknown key 'JOY1-SELECT'"},
    };
    kelvo::testing::expect_runs(cases);
}

}  // namespace
