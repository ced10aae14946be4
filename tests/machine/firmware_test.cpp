// Where the firmware comes from and which files are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/machine.h"

namespace fs = std::filesystem;
using namespace kelvo;

namespace {

// Each test uses its own temporary directory as XDG_DATA_HOME and unsets both ROM variables, so
// only files that the test writes, or the fixed fallback, can be found. TearDown puts back the
// values saved here and deletes the directory.
class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvo-fw-" + std::to_string(::getpid()));
        fs::create_directories(dir / "kelvo");
        saved_home = getenv_or_empty("XDG_DATA_HOME");
        saved_main = getenv_or_empty("KELVO_MAIN_ROM");
        saved_disk = getenv_or_empty("KELVO_DISK_ROM");
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        ::unsetenv("KELVO_MAIN_ROM");
        ::unsetenv("KELVO_DISK_ROM");
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", saved_home);
        restore("KELVO_MAIN_ROM", saved_main);
        restore("KELVO_DISK_ROM", saved_disk);
        fs::remove_all(dir);
    }
    // An unset variable and an empty one both give "", so restore() leaves either of them unset.
    static std::string getenv_or_empty(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    static void restore(const char* name, const std::string& value) {
        if (value.empty()) ::unsetenv(name);
        else ::setenv(name, value.c_str(), 1);
    }
    // The file holds size copies of fill, which lets a test tell from the bytes in main_rom or
    // disk_rom which file was loaded.
    std::string write_file(const std::string& name, size_t size, uint8_t fill) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
        return path.string();
    }

    fs::path dir;
    std::string saved_home, saved_main, saved_disk;
};

// The explicit path wins over KELVO_MAIN_ROM, which wins over kelvo/main.rom under the data home.
// Each step takes away the source that won before, to show the next one.
TEST_F(FirmwareTest, SearchOrderPrefersExplicitThenEnvironmentThenDataHome) {
    const std::string explicit_rom = write_file("explicit.rom", 32768, 0x11);
    const std::string env_rom = write_file("env.rom", 32768, 0x22);
    write_file("kelvo/main.rom", 32768, 0x33);

    ::setenv("KELVO_MAIN_ROM", env_rom.c_str(), 1);
    firmware_result r = load_firmware({explicit_rom, ""});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.main_rom_file, explicit_rom);
    EXPECT_EQ(main_rom[0], 0x11);

    r = load_firmware({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.main_rom_file, env_rom);
    EXPECT_EQ(main_rom[100], 0x22);

    ::unsetenv("KELVO_MAIN_ROM");
    r = load_firmware({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.main_rom_file, (dir / "kelvo/main.rom").string());
    EXPECT_EQ(main_rom[32767], 0x33);
}

// With no explicit path, no variable and nothing under the data home, the main ROM comes from the
// fixed cbios path. A missing disk ROM gives only a notice, and the load still succeeds.
TEST_F(FirmwareTest, FallsBackToCbios) {
    firmware_result r = load_firmware({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.main_rom_file, "/usr/share/cbios/cbios_main_msx1.rom");
    EXPECT_FALSE(disk_rom_present());
    EXPECT_NE(r.notice.find("No disk ROM found"), std::string::npos) << r.notice;
}

// Only 32768-byte main ROMs and 16384-byte disk ROMs are taken. A wrong main size fails the load,
// and the error names both the path and the size. A wrong disk size still succeeds, but the disk
// ROM is left out and the notice gives the size. The empty expected text is found in any string.
TEST_F(FirmwareTest, RefusesWrongSizesNamingFileAndSize) {
    struct Case {
        const char* name;
        size_t main_size;
        size_t disk_size;
        bool main_ok;
        bool disk_loaded;
        const char* expect_in_text;
    };
    const Case cases[] = {
        {"main one byte short", 32767, 16384, false, false, "32767 bytes"},
        {"main twice as large", 65536, 16384, false, false, "65536 bytes"},
        {"disk too small", 32768, 8192, true, false, "8192 bytes"},
        {"both right", 32768, 16384, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string main_path = write_file("m.rom", c.main_size, 0x44);
        const std::string disk_path = write_file("d.rom", c.disk_size, 0x55);
        // Clearing this byte lets a refused case show that the 0x44 fill never reached main_rom.
        main_rom[0] = 0;
        const firmware_result r = load_firmware({main_path, disk_path});
        EXPECT_EQ(r.ok, c.main_ok);
        EXPECT_EQ(disk_rom_present(), c.disk_loaded);
        const std::string text = c.main_ok ? r.notice : r.error;
        EXPECT_NE(text.find(c.expect_in_text), std::string::npos) << text;
        if (!c.main_ok) {
            EXPECT_NE(text.find(main_path), std::string::npos) << text;
            EXPECT_EQ(main_rom[0], 0) << "a refused main ROM must not be copied in";
        }
        if (c.disk_loaded) {
            EXPECT_EQ(disk_rom[0], 0x55);
        }
    }
}

// A named file that is missing fails the load, with its name in the error, and does not fall back
// to the other sources.
TEST_F(FirmwareTest, MissingExplicitFileIsAnError) {
    const firmware_result r = load_firmware({(dir / "nope.rom").string(), ""});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("nope.rom"), std::string::npos) << r.error;
}

}  // namespace
