// Where the firmware comes from and which files are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/host.h"
#include "machine/machine.h"

namespace fs = std::filesystem;
using namespace kelvo;

namespace {

// Each test runs against its own data home, a temp directory named by process id, with both
// firmware variables cleared so the user's environment cannot choose the files. All three
// variables are put back in TearDown.
class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvo-fw-" + std::to_string(::getpid()));
        fs::create_directories(dir / "kelvo");
        // Saved before setenv below overwrites them; reading them afterwards would return the test
        // values.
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
    // An unset variable is recorded as empty, and restore turns empty back into unset.
    static std::string getenv_or_empty(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    static void restore(const char* name, const std::string& value) {
        if (value.empty()) ::unsetenv(name);
        else ::setenv(name, value.c_str(), 1);
    }
    // Writes size bytes of fill and returns the path. Parent directories are created so that names
    // like kelvo/main.rom land in the data-home layout.
    std::string write_file(const std::string& name, size_t size, uint8_t fill) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
        return path.string();
    }

    fs::path dir;
    std::string saved_home, saved_main, saved_disk;
};

// Each source has its own fill byte (0x11 explicit, 0x22 environment, 0x33 data home), so reading
// bytes 0, 100 and 32767 of main_rom shows which image was copied in. KELVO_MAIN_ROM is still set
// for the first call, so the explicit file beats it. On the second call the environment is the
// best candidate, and after unsetting it the data home's kelvo/main.rom is used.
TEST_F(FirmwareTest, SearchOrderPrefersExplicitThenEnvironmentThenDataHome) {
    const std::string explicit_rom = write_file("explicit.rom", 32768, 0x11);
    const std::string env_rom = write_file("env.rom", 32768, 0x22);
    write_file("kelvo/main.rom", 32768, 0x33);

    ::setenv("KELVO_MAIN_ROM", env_rom.c_str(), 1);
    // The second field is the disk ROM; leaving it empty lets KELVO_DISK_ROM or the default places
    // decide.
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

// With nothing explicit, no environment and an empty data home, the C-BIOS file under
// /usr/share/cbios is taken, so this test needs that file installed. A missing disk ROM is only a
// notice.
TEST_F(FirmwareTest, FallsBackToCbios) {
    firmware_result r = load_firmware({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.main_rom_file, "/usr/share/cbios/cbios_main_msx1.rom");
    EXPECT_FALSE(disk_rom_present());
    EXPECT_NE(r.notice.find("No disk ROM found"), std::string::npos) << r.notice;
}

// The main ROM must be exactly 32768 bytes and the disk ROM 16384. Main sizes of 32767 and 65536
// are refused, as is a disk of 8192. A bad main ROM fails the whole load, and then no disk is
// loaded even when its size is right; a bad disk ROM gives only a warning.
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
        // Cleared on each pass so that, with fill 0x44, a nonzero first byte after a refused load
        // would show the image was copied in anyway.
        main_rom[0] = 0;
        const firmware_result r = load_firmware({main_path, disk_path});
        EXPECT_EQ(r.ok, c.main_ok);
        EXPECT_EQ(disk_rom_present(), c.disk_loaded);
        // Where the size message lands depends on which file was bad: in the error when the main
        // ROM failed, otherwise in the warning.
        const std::string text = c.main_ok ? r.warning : r.error;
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

// Places that are not firmware files: a place the user named is reported (never an abort, never
// a hang, never a read without end); a default place is passed over for C-BIOS.
TEST_F(FirmwareTest, PlacesThatAreNotFilesAreReportedOrPassedOver) {
    const std::string folder = (dir / "folder").string();
    fs::create_directories(folder);
    const std::string pipe = (dir / "pipe.rom").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string cbios = "/usr/share/cbios/cbios_main_msx1.rom";
    enum class where { option, environment, data_home };
    struct Case {
        const char* name;
        where place;
        std::string path;       // for data_home: "" a directory, "loop" a link to itself
        bool ok;                // C-BIOS loaded in the end
        const char* expect_in;  // in the error, or in the notice when passed over
    };
    const Case cases[] = {
        {"directory as --main-rom", where::option, folder, false, "it is a directory"},
        {"directory in KELVO_MAIN_ROM", where::environment, folder, false, "it is a directory"},
        {"directory at the data home", where::data_home, "", true, "it is a directory"},
        {"symbolic link loop at the data home", where::data_home, "loop", true,
         "Too many levels of symbolic links"},
        {"/dev/zero as --main-rom", where::option, "/dev/zero", false, "it is a device"},
        {"named pipe as --main-rom", where::option, pipe, false, "it is a named pipe"},
        {"named pipe in KELVO_MAIN_ROM", where::environment, pipe, false, "it is a named pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string option;
        ::unsetenv("KELVO_MAIN_ROM");
        // Reset for each case so that a directory or link left by an earlier data-home case cannot
        // be found by the next one.
        fs::remove_all(dir / "kelvo");
        if (c.place == where::option) option = c.path;
        if (c.place == where::environment) ::setenv("KELVO_MAIN_ROM", c.path.c_str(), 1);
        if (c.place == where::data_home && c.path.empty())
            fs::create_directories(dir / "kelvo" / "main.rom");
        if (c.place == where::data_home && c.path == "loop") {
            fs::create_directories(dir / "kelvo");
            // The link main.rom points to main.rom in its own directory, so resolving it loops
            // until the system gives up with ELOOP, whose text is the one the case expects.
            fs::create_symlink("main.rom", dir / "kelvo" / "main.rom");
        }
        const firmware_result r = load_firmware({option, ""});
        EXPECT_EQ(r.ok, c.ok);
        // An ok case was passed over, so its reason is in the notice and C-BIOS is the file
        // loaded. A failed case reports in the error and must quote the path it was given.
        const std::string text = c.ok ? r.notice : r.error;
        EXPECT_NE(text.find(c.expect_in), std::string::npos) << text;
        if (c.ok) {
            EXPECT_EQ(r.main_rom_file, cbios);
        } else {
            EXPECT_NE(text.find("\"" + c.path + "\""), std::string::npos) << text;
        }
    }
}

TEST_F(FirmwareTest, AnUnreadableDefaultPlaceIsPassedOver) {
    // Root ignores mode bits, so removing them would not stop the read.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    write_file("kelvo/main.rom", 32768, 0x33);
    // With no permissions on the kelvo directory, main.rom inside it cannot be reached even though
    // it has a valid size.
    fs::permissions(dir / "kelvo", fs::perms::none);
    const firmware_result r = load_firmware({});
    // Restored before any assertion can end the test, so TearDown's remove_all can still enter the
    // directory.
    fs::permissions(dir / "kelvo", fs::perms::owner_all);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.main_rom_file, "/usr/share/cbios/cbios_main_msx1.rom");
    EXPECT_NE(r.notice.find("Permission denied"), std::string::npos) << r.notice;
}

// With a good main ROM, each disk problem leaves ok true and disk_rom_present false. The warning
// quotes the disk path and gives the system or size reason.
TEST_F(FirmwareTest, ANamedDiskRomThatCannotBeUsedIsAWarning) {
    const std::string main_path = write_file("m.rom", 32768, 0x44);
    struct Case {
        const char* name;
        std::string disk_path;
        const char* expect_in;
    };
    const Case cases[] = {
        {"missing", (dir / "absent.rom").string(), "No such file or directory"},
        {"a directory", dir.string(), "it is a directory"},
        {"wrong size", write_file("small.rom", 8192, 0x55), "8192 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const firmware_result r = load_firmware({main_path, c.disk_path});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(disk_rom_present());
        EXPECT_NE(r.warning.find("\"" + c.disk_path + "\""), std::string::npos) << r.warning;
        EXPECT_NE(r.warning.find(c.expect_in), std::string::npos) << r.warning;
    }
    // Named through the environment, too.
    ::setenv("KELVO_DISK_ROM", (dir / "absent.rom").c_str(), 1);
    // The second field is empty, so the disk path comes from KELVO_DISK_ROM; TearDown restores the
    // variable afterwards.
    EXPECT_NE(load_firmware({main_path, ""}).warning.find("absent.rom"), std::string::npos);
}

TEST_F(FirmwareTest, MissingExplicitFileIsAnError) {
    // A missing main ROM named explicitly is an error, not a fall back to C-BIOS the way a missing
    // default place is.
    const firmware_result r = load_firmware({(dir / "nope.rom").string(), ""});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("nope.rom"), std::string::npos) << r.error;
}

}  // namespace
