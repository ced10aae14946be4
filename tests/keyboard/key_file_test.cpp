// The .key file and the search for the firmware's character tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "keyboard/keyboard.h"

namespace fs = std::filesystem;
using namespace kelvo;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// size checks then catch.
std::vector<uint8_t> read_rom(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// A ROM image with plausible tables planted at `offset`.
std::vector<uint8_t> rom_with_tables(size_t offset) {
    // The planted digits, a-z at offset+22 and A-Z at offset+48+22 put each letter at its
    // keyboard-matrix index, with the Shift table 48 bytes after the plain one.
    std::vector<uint8_t> rom(32768, 0xC9);
    std::memcpy(rom.data() + offset, "0123456789", 10);
    for (int i = 0; i < 26; ++i) {
        rom[offset + 22 + i] = static_cast<uint8_t>('a' + i);
        rom[offset + 48 + 22 + i] = static_cast<uint8_t>('A' + i);
    }
    return rom;
}

// C-BIOS's tables are expected at 0x268F and its font at 0x1BBF. A planted image is accepted at
// 0x0DA5 but not at 0x1000.
TEST(CharacterTables, FoundWhereTheFirmwareKeepsThem) {
    const std::vector<uint8_t> cbios = read_rom("/usr/share/cbios/cbios_main_msx1.rom");
    ASSERT_EQ(cbios.size(), 32768u);
    EXPECT_EQ(find_character_tables(cbios.data()), std::optional<size_t>(0x268F));
    EXPECT_EQ(font_address(cbios.data()), 0x1BBF);

    EXPECT_EQ(find_character_tables(rom_with_tables(0x0DA5).data()), std::optional<size_t>(0x0DA5));
    std::vector<uint8_t> unknown = rom_with_tables(0x1000);
    EXPECT_EQ(find_character_tables(unknown.data()), std::nullopt)
        << "tables elsewhere are not guessed";
    std::vector<uint8_t> broken = rom_with_tables(0x0DA5);
    broken[0x0DA5 + 48 + 30] = '?';  // the Shift table no longer has its capitals
    EXPECT_EQ(find_character_tables(broken.data()), std::nullopt);
}

class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvo-key-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Gives the three tables distinct patterns (rows i % 11, masks one bit at i % 8, characters i
    // * 3 wrapping at 256), so a misplaced or swapped table fails the comparisons.
    static key_configuration sample() {
        key_configuration c;
        for (int i = 0; i < 256; ++i) {
            c.rows[i] = static_cast<uint8_t>(i % 11);
            c.masks[i] = static_cast<uint8_t>(1 << (i % 8));
        }
        for (size_t i = 0; i < sizeof(c.characters); ++i)
            c.characters[i] = static_cast<uint8_t>(i * 3);
        return c;
    }
    fs::path dir;
};

// The file is the three tables back to back: rows at 0, masks at 256, and 288 characters at 512,
// 800 bytes in all.
TEST_F(KeyFileTest, SaveWritesEightHundredBytesInOrderAndLoadReadsThemBack) {
    const key_configuration saved = sample();
    std::string error;
    const std::string path = (dir / "a.key").string();
    ASSERT_TRUE(save_key_file(path, saved, error)) << error;
    EXPECT_EQ(fs::file_size(path), 800u);
    const std::vector<uint8_t> bytes = read_rom(path.c_str());
    EXPECT_EQ(std::memcmp(bytes.data(), saved.rows, 256), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 256, saved.masks, 256), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 512, saved.characters, 288), 0);

    key_configuration loaded{};
    ASSERT_TRUE(load_key_file(path, loaded, error)) << error;
    EXPECT_EQ(std::memcmp(&loaded, &saved, sizeof(saved)), 0);
}

// The file's bytes are 7, and config is first filled with 0x55 so that bytes the file does not
// reach can be seen kept. A 600-byte file fills rows and masks (512 bytes) and the first 88
// characters; bytes past 800 are ignored.
TEST_F(KeyFileTest, ShorterFilesFillAsFarAsTheyGo) {
    struct Case {
        const char* name;
        size_t size;
        size_t rows, masks, characters;  // bytes expected from the file in each table
    };
    const Case cases[] = {
        {"empty", 0, 0, 0, 0},
        {"rows only", 256, 256, 0, 0},
        {"rows and masks", 512, 256, 256, 0},
        {"part of the characters", 600, 256, 256, 88},
        {"longer than 800", 900, 256, 256, 288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "short.key").string();
        std::ofstream(path, std::ios::binary) << std::string(c.size, '\x07');
        key_configuration config{};
        std::memset(&config, 0x55, sizeof(config));
        std::string error;
        ASSERT_TRUE(load_key_file(path, config, error)) << error;
        auto count = [](const uint8_t* p, size_t n, uint8_t v) {
            size_t k = 0;
            for (size_t i = 0; i < n; ++i) k += p[i] == v;
            return k;
        };
        EXPECT_EQ(count(config.rows, 256, 7), c.rows);
        EXPECT_EQ(count(config.masks, 256, 7), c.masks);
        EXPECT_EQ(count(config.characters, 288, 7), c.characters);
        EXPECT_EQ(count(config.characters, 288, 0x55), 288 - c.characters) << "the rest is kept";
    }
}

// save fails when its directory is missing. load fails without touching config for any path that
// is not a readable regular file, and each message quotes the path and gives the reason.
TEST_F(KeyFileTest, UnwritableAndMissingFilesAreReported) {
    std::string error;
    key_configuration config = sample();
    EXPECT_FALSE(save_key_file((dir / "no/such/dir/x.key").string(), config, error));
    EXPECT_NE(error.find("x.key"), std::string::npos) << error;
    const key_configuration before = config;
    fs::create_directory(dir / "folder.key");
    // mkfifo returns 0 on success; the pipe never has a writer.
    ASSERT_EQ(mkfifo((dir / "pipe.key").c_str(), 0600), 0);
    struct unreadable_case {
        std::string path;
        const char* reason;
    };
    const unreadable_case cases[] = {
        {(dir / "missing.key").string(), "No such file or directory"},
        {(dir / "folder.key").string(), "it is a directory"},
        // Neither may block, nor pass for a file of zeros.
        {(dir / "pipe.key").string(), "it is a named pipe, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
    };
    for (const unreadable_case& c : cases) {
        error.clear();
        EXPECT_FALSE(load_key_file(c.path, config, error)) << c.path;
        EXPECT_NE(error.find("\"" + c.path + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(std::memcmp(&config, &before, sizeof(config)), 0) << c.path;
    }
}

}  // namespace
