// Text typed as the keys the firmware's character tables turn into each character, on C-BIOS
// with a cartridge of our own that logs every character the BIOS delivers (keyecho.asm).
#include "host/host.h"
#include "machine_fixture.h"

using namespace kelvo;

namespace {

class TypingTest : public kelvo_test::MachineTest {
protected:
    // Runs the typer until it is done, then a few frames more for the last key's release.
    void type(const std::u32string& text) {
        std::string error;
        ASSERT_TRUE(typer.type(text, error)) << error;
        for (int frame = 0; frame < 6 * static_cast<int>(text.size()) + 12; ++frame) {
            uint8_t rows[16] = {};
            typer.frame(rows, take_matrix_rows_read());
            for (int row = 0; row < 16; ++row) typed_matrix_keys[row] = rows[row];
            run_frames(1);
        }
        EXPECT_FALSE(typer.busy());
    }
    std::string key_log() const {
        return std::string(reinterpret_cast<const char*>(ram + 0xE001), ram[0xE000]);
    }
    TextTyper typer;
};

TEST_F(TypingTest, CharactersBecomeTheKeyCombinationsOfTheTables) {
    // What each host character takes on C-BIOS's international tables: rows and bits held.
    const struct {
        const char* name;
        char32_t c;
        std::vector<std::pair<int, uint8_t>> held;  // (row, bits)
    } cases[] = {
        {"a letter", U'a', {{2, 0x40}}},
        {"a capital: SHIFT", U'A', {{2, 0x40}, {6, 0x01}}},
        {"a digit", U'1', {{0, 0x02}}},
        {"a shifted digit", U'!', {{0, 0x02}, {6, 0x01}}},
        {"a mark", U';', {{1, 0x80}}},
        {"a shifted mark", U':', {{1, 0x80}, {6, 0x01}}},
        {"a line end is RETURN", U'\n', {{7, 0x80}}},
        {"a space is SPACE", U' ', {{8, 0x01}}},
    };
    for (const auto& c : cases) {
        const std::optional<key_combination> keys = keys_for_msx_character(c.c);
        ASSERT_TRUE(keys) << c.name;
        key_combination expected{};
        for (const auto& [row, bits] : c.held) expected.rows[row] = bits;
        EXPECT_EQ(*keys, expected) << c.name;
    }
    EXPECT_FALSE(keys_for_msx_character(U'€')) << "no MSX character";
    // Beyond ASCII: the MSX's own é is CODE and U in these tables.
    const std::optional<key_combination> e_acute = keys_for_msx_character(U'é');
    ASSERT_TRUE(e_acute);
    key_combination code_u{};
    code_u.rows[5] = 0x04;
    code_u.rows[6] = 0x10;
    EXPECT_EQ(*e_acute, code_u);
    EXPECT_FALSE(keys_for_msx_character(U'\t')) << "a control character";
}

TEST_F(TypingTest, TypedTextReachesTheProgramAsTheFirmwareMakesIt) {
    insert("keyecho.rom");
    run_frames(300);
    ASSERT_NE(name_table_text().find("KEYECHO>"), std::string::npos) << name_table_text();
    const struct {
        const char* name;
        std::u32string text;
        std::string logged;
    } cases[] = {
        {"two lines, capitals and marks", U"Hi, you!\nA=1;b:2\n", "Hi, you!\rA=1;b:2\r"},
        {"a CR LF line end is one RETURN", U"x\r\ny", "x\ry"},
    };
    for (const auto& c : cases) {
        ram[0xE000] = 0;
        type(c.text);
        EXPECT_EQ(key_log(), c.logged) << c.name;
    }
}

TEST_F(TypingTest, TextWithACharacterTheMsxLacksIsRefusedWhole) {
    std::string error;
    EXPECT_FALSE(typer.type(U"ok€", error));
    EXPECT_EQ(error, "'€'");
    EXPECT_FALSE(typer.busy()) << "nothing of the text is queued";
    EXPECT_FALSE(typer.type(U"a\tb", error));
    EXPECT_EQ(error, "character 9");
}

}  // namespace
