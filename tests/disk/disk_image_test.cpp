// Loading .dsk images: accepted sizes, refused files, and a failure never touching the disk in use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "disk/disk.h"
#include "temp_dir.h"

namespace kelvo {
namespace {

using test::pattern_bytes;
using test::TempDir;

class DiskImage : public ::testing::Test {
protected:
    void SetUp() override {
        reset_fdc_state();
        // The bytes of the disk in use are kept so a refused load can be checked byte for byte.
        old_bytes = pattern_bytes(disk_image_size, 3);
        ASSERT_TRUE(load_disk_image_bytes(old_bytes.data(), old_bytes.size()).ok);
        // A head position and a transfer in progress, to see that a refusal leaves them.
        fdc_data_write(12);
        // After these writes the head is on track 12, as expect_old_disk_kept checks.
        fdc_command_write(0x10);
        fdc_sector_write(4);
        fdc_command_write(0x80);
        // One data byte of sector 4 is read, leaving 511 of 512. The position is (12 * 18 + 3) *
        // 512 + 1: 18 sectors a track, sector 4 at index 3, plus the byte read.
        fdc_data_read();
        // The buffer pointer is kept so a refused load that installed another buffer is caught
        // even if its bytes matched.
        old_image = disk_image;
    }
    void TearDown() override { reset_fdc_state(); }

    // The refused load changed neither the disk nor the controller.
    void expect_old_disk_kept(const std::string& name) const {
        EXPECT_EQ(disk_image, old_image) << name;
        EXPECT_EQ(std::memcmp(disk_image, old_bytes.data(), disk_image_size), 0) << name;
        EXPECT_EQ(fdc.fdc_track, 12) << name;
        EXPECT_EQ(fdc.fdc_remaining, 511) << name;
        EXPECT_EQ(fdc.fdc_position, (12u * 18 + 3) * 512 + 1) << name;
    }

    std::vector<uint8_t> old_bytes;
    const uint8_t* old_image = nullptr;
    TempDir dir;
};

TEST_F(DiskImage, AnImageFileReplacesTheDiskAndKeepsTheRegisters) {
    // A different pattern seed gives bytes that differ from the disk in use, so the replacement is
    // visible.
    const std::vector<uint8_t> bytes = pattern_bytes(disk_image_size, 99);
    const disk_result result = load_disk_image_file(dir.write("game.dsk", bytes));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.message.empty());
    EXPECT_EQ(std::memcmp(disk_image, bytes.data(), disk_image_size), 0);
    EXPECT_EQ(fdc.fdc_track, 12);
    EXPECT_EQ(fdc.fdc_remaining, 511);
    // The transfer in progress goes on from the same position, now in the new image's bytes.
    EXPECT_EQ(fdc_data_read(), bytes[(12 * 18 + 3) * 512 + 1]);
}

TEST_F(DiskImage, BothDiskSizesAreTakenFromFilesAndBytes) {
    for (const size_t size : {single_sided_disk_image_size, disk_image_size}) {
        const std::vector<uint8_t> bytes = pattern_bytes(size, 41);
        const std::string path = dir.write("disk.dsk", bytes).string();
        // Each size is loaded both from a file and from memory, and both paths must accept it.
        for (const disk_result& result :
             {load_disk_image_file(path), load_disk_image_bytes(bytes.data(), bytes.size())}) {
            ASSERT_TRUE(result.ok) << size << ": " << result.message;
            EXPECT_EQ(disk_image_length, size);
            EXPECT_EQ(std::memcmp(disk_image, bytes.data(), size), 0) << size;
        }
    }
    // Installing no image leaves a length of 0.
    install_disk_image(nullptr);
    EXPECT_EQ(disk_image_length, 0u);
}

TEST_F(DiskImage, WrongSizesAreRefusedAsNotAValidDskFile) {
    // The sizes are one byte below and one above each valid size, plus 0, 1 and twice the larger
    // size.
    for (const size_t size :
         {size_t{0}, size_t{1}, single_sided_disk_image_size - 1, single_sided_disk_image_size + 1,
          disk_image_size - 1, disk_image_size + 1, 2 * disk_image_size}) {
        const std::string name = "size " + std::to_string(size);
        const std::vector<uint8_t> bytes = pattern_bytes(size, 7);
        const std::string path = dir.write("wrong.dsk", bytes).string();
        for (const disk_result& result :
             {load_disk_image_file(path), load_disk_image_bytes(bytes.data(), bytes.size())}) {
            EXPECT_FALSE(result.ok) << name;
            EXPECT_EQ(result.kind, message_kind::error) << name;
            // The known words first, then what is wrong and what would be right.
            EXPECT_EQ(result.message.rfind("Not a valid DSK file\n\n", 0), 0u) << name;
            EXPECT_NE(result.message.find("exactly 737280 bytes (720 KB, double-sided) or "
                                          "368640 bytes (360 KB, single-sided)"),
                      std::string::npos)
                << name;
            expect_old_disk_kept(name);
        }
        // Only the file load can name the path, so its message must also give the path and the
        // size it found.
        const std::string from_file = load_disk_image_file(path).message;
        EXPECT_NE(from_file.find("\"" + path + "\": " + std::to_string(size) + " bytes"),
                  std::string::npos)
            << from_file;
    }
}

TEST_F(DiskImage, FilesThatCannotBeOpenedOrReadAreNamedWithTheReason) {
    std::filesystem::create_directory(dir.path() / "folder.dsk");
    struct unreadable_case {
        std::filesystem::path path;
        const char* reason;
    };
    // A named pipe would block a plain open or read, so it must be refused before reading.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.dsk").c_str(), 0600), 0);
    std::vector<unreadable_case> cases = {
        {dir.path() / "missing.dsk", "No such file or directory"},
        {dir.path() / "folder.dsk", "it is a directory"},
        // Neither may block nor read without end.
        {dir.path() / "pipe.dsk", "it is a named pipe, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
    };
    // Opens like any file, then fails on the first read (offset 0 is never mapped).
    if (std::filesystem::exists("/proc/self/mem"))
        cases.push_back({"/proc/self/mem", "Input/output error"});
    for (const unreadable_case& c : cases) {
        const disk_result result = load_disk_image_file(c.path);
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_EQ(result.kind, message_kind::error) << c.path;
        EXPECT_NE(result.message.find("\"" + c.path.string() + "\""), std::string::npos)
            << result.message;
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
        expect_old_disk_kept(c.path.string());
    }
}

// Twelve levels of 100-character names plus a 200-character file name give a path of more than
// 1400 characters.
TEST_F(DiskImage, PathsLongerThanAnyFixedBufferLoad) {
    std::filesystem::path deep = dir.path();
    for (int i = 0; i < 12; ++i) deep /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::vector<uint8_t> bytes = pattern_bytes(disk_image_size, 5);
    const auto file = deep / (std::string(200, 'x') + ".dsk");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_GT(file.string().size(), 1400u);

    const disk_result result = load_disk_image_file(file);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(std::memcmp(disk_image, bytes.data(), disk_image_size), 0);
}

TEST_F(DiskImage, OpenDiskMountsADirectoryAndLoadsAnythingElse) {
    dir.write("hello.txt", {'h', 'i'});
    // A directory is mounted as a built disk: the boot sector template at the start, and the
    // file's directory entry at offset 3584 with its name in upper case, padded 8.3.
    disk_result result = open_disk(dir.path());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(std::memcmp(disk_image, boot_sector_template, sizeof(boot_sector_template)), 0);
    EXPECT_EQ(std::memcmp(disk_image + 3584, "HELLO   TXT", 11), 0);

    const std::vector<uint8_t> bytes = pattern_bytes(disk_image_size, 42);
    result = open_disk(dir.write("game.dsk", bytes));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(std::memcmp(disk_image, bytes.data(), disk_image_size), 0);

    // A path that does not exist fails, and the disk loaded before stays in use.
    result = open_disk(dir.path() / "absent.dsk");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(std::memcmp(disk_image, bytes.data(), disk_image_size), 0);
}

TEST_F(DiskImage, AFailedMountIsAWarningAndKeepsTheDiskInUse) {
    // 113 files are more than mount_directory accepts here, so it refuses with a warning, not an
    // error.
    for (int i = 0; i < 113; ++i) dir.write("f" + std::to_string(i), {1});
    const disk_result result = mount_directory(dir.path());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.kind, message_kind::warning);
    EXPECT_EQ(result.message.rfind("Directory has too many files.\n", 0), 0u) << result.message;
    expect_old_disk_kept("mount");
}

TEST_F(DiskImage, AMountThatLeavesNamesakesOutSucceedsWithAWarningNamingThem) {
    // The two names differ only in case, so one of them is left out of the mounted disk.
    dir.write("Game.bas", {1});
    dir.write("game.bas", {2});
    const disk_result result = mount_directory(dir.path());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.kind, message_kind::warning);
    EXPECT_NE(result.message.find("Game.bas"), std::string::npos) << result.message;
    // The byte at 7168 is 2, which comes from game.bas, the file written second.
    EXPECT_EQ(disk_image[7168], 2) << "the later name is the one on the disk";
}

}  // namespace
}  // namespace kelvo
