// MegaROM cartridges of our own on C-BIOS, one per mapper type: each is recognised by its
// content, started by the firmware, switches its banks and logs in RAM what they show.
#include <vector>

#include "machine_fixture.h"

using namespace kelvo;

namespace {

class MegaRomRunTest : public kelvo_test::MachineTest {};

TEST_F(MegaRomRunTest, EachMapperTypeSwitchesItsBanks) {
    struct Case {
        const char* file;
        const char* description;
        std::vector<uint8_t> log;  // segment signatures 0A0h + n, and the SCC's bytes
    };
    const Case cases[] = {
        // clang-format off
        {"plain64.rom", "plain64.rom (Plain, 64 KB)",
         {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}},
        {"ascii8.rom", "ascii8.rom (ASCII 8K, 48 KB)",
         {0xA0, 0xA0, 0xA0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA2, 0xA3, 0xA1}},
        {"ascii16.rom", "ascii16.rom (ASCII 16K, 48 KB)",
         {0xA0, 0xA1, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA2, 0xA3, 0xA2, 0xA3}},
        {"konami.rom", "konami.rom (Konami, 48 KB)",
         {0xA0, 0xA1, 0xA2, 0xA3, 0xA0, 0xA4, 0xA5, 0xA1, 0xA0, 0xA2, 0xA5, 0xA1}},
        {"konami_scc.rom", "konami_scc.rom (Konami SCC, 48 KB)",
         {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA1, 0xA0, 0xA4, 0xA5, 0xA3, 0xA0,
          0x5A, 0x5A, 0xC3, 0xFF, 0x00}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SetUp();
        const cartridge_load_result r =
            load_cartridge_file(std::string(KELVO_Z80_DIR) + "/" + c.file);
        ASSERT_TRUE(r.ok) << c.file << ": " << r.message;
        EXPECT_EQ(cartridge_description(), c.description);
        run_frames(200);
        ASSERT_EQ(ram[0xE0FF], 0xDD) << c.file << ": the program did not finish";
        const std::vector<uint8_t> log(ram + 0xE000, ram + 0xE000 + c.log.size());
        EXPECT_EQ(log, c.log) << c.file;
    }
}

}  // namespace
