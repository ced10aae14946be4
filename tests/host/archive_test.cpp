// Images inside .zip and .gz archives: listing, choosing, bounded reading and damaged archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "disk/disk.h"
#include "host/host.h"
#include "memory/memory.h"
#include "test_archives.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::archive_file;
using testing::write_gz;
using testing::write_zip;

// Each byte is seed + 7·i + i/512, cut to 8 bits. With seed 1, byte 0 is 1, byte 1 is 8, and byte
// 512 is (1 + 3584 + 1) mod 256 = 2. The i >> 9 term moves each 512-byte block by one, so blocks
// differ even though 7·i alone repeats every 256 bytes.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// Each test works in its own directory, named from the process id and the test's name, so parallel
// runs and other tests never share files.
class ArchiveTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kelvo-archive-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an earlier run with the same process id and test name before
        // the test starts.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A failed write is recorded as a failure, but the path is still returned, so the test goes on
    // and its read fails as well.
    fs::path make_zip(const std::string& file, const std::vector<archive_file>& files) {
        const fs::path path = dir / file;
        EXPECT_TRUE(write_zip(path, files));
        return path;
    }

    fs::path make_gz(const std::string& file, const archive_file& content) {
        const fs::path path = dir / file;
        EXPECT_TRUE(write_gz(path, content));
        return path;
    }

    // A null `expected` means the read must be refused with a message naming the missing member.
    struct named_read {
        const char* name;
        const std::vector<uint8_t>* expected;  // null: no such member
    };
    // Reading `zip` without a name is refused with the cartridges it holds, as `listed`.
    static void expect_choice_asked(const fs::path& zip, const std::string& listed) {
        // An empty member name asks the reader to choose by itself, which it must refuse when two
        // cartridges qualify.
        const archive_image unnamed = read_archive_image(zip, "", image_kind::cartridge);
        EXPECT_FALSE(unnamed.ok);
        // The listing gives each cartridge's name in quotes, separated by spaces, in archive
        // order.
        EXPECT_NE(unnamed.message.find("more than one cartridge (.rom): " + listed),
                  std::string::npos)
            << unnamed.message;
    }
    // Reads each named cartridge of `zip`: its bytes, or the refusal naming it.
    static void expect_reads(const fs::path& zip, std::initializer_list<named_read> reads) {
        for (const named_read& c : reads) {
            SCOPED_TRACE(c.name);
            const archive_image image = read_archive_image(zip, c.name, image_kind::cartridge);
            // ASSERT_TRUE returns from this helper on failure, so the remaining reads of the list
            // are skipped.
            if (c.expected) {
                ASSERT_TRUE(image.ok) << image.message;
                EXPECT_EQ(image.bytes, *c.expected);
            } else {
                EXPECT_FALSE(image.ok);
                EXPECT_NE(image.message.find("no file named \"" + std::string(c.name) + "\""),
                          std::string::npos)
                    << image.message;
            }
        }
    }

    fs::path write_file(const std::string& file, const std::string& text) {
        const fs::path path = dir / file;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// The extension alone decides the kind, in any case. Archives are of unknown kind but pass
// is_archive_name, and "rom" without a dot is no extension at all.
TEST_F(ArchiveTest, NamesTellTheKindOfImage) {
    const struct {
        const char* name;
        image_kind kind;
        bool archive;
    } cases[] = {
        // clang-format off
        {"game.rom", image_kind::cartridge, false}, {"GAME.ROM", image_kind::cartridge, false},
        {"dir/g.MX2", image_kind::cartridge, false}, {"boot.dsk", image_kind::disk, false},
        {"readme.txt", image_kind::unknown, false},  {"game.zip", image_kind::unknown, true},
        {"game.rom.gz", image_kind::unknown, true},  {"GAME.ZIP", image_kind::unknown, true},
        {"rom", image_kind::unknown, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_kind_of_name(c.name), c.kind);
        EXPECT_EQ(is_archive_name(c.name), c.archive);
    }
    EXPECT_EQ(largest_image_size(image_kind::disk), disk_image_size);
    // The cartridge limit is 2 << 20 = 2097152 bytes.
    EXPECT_EQ(largest_image_size(image_kind::cartridge), size_t{2} << 20);
}

TEST_F(ArchiveTest, TheOnlyImageOfAKindIsReadWhole) {
    const auto rom = pattern(16384, 1);
    const auto dsk = pattern(disk_image_size, 2);
    const fs::path zip = make_zip(
        "game.zip", {{"README.TXT", pattern(100, 3)}, {"games/GAME.ROM", rom}, {"BOOT.DSK", dsk}});
    const archive_listing listing = list_archive_images(zip);
    ASSERT_TRUE(listing.ok) << listing.message;
    ASSERT_EQ(listing.members.size(), 3u);
    EXPECT_EQ(images_of_kind(listing, image_kind::unknown).size(), 2u);

    // With one cartridge in the archive, no name is needed, even though it sits under a directory
    // inside the archive.
    const archive_image cartridge = read_archive_image(zip, "", image_kind::cartridge);
    ASSERT_TRUE(cartridge.ok) << cartridge.message;
    EXPECT_EQ(cartridge.bytes, rom);
    const archive_image disk = read_archive_image(zip, "", image_kind::disk);
    ASSERT_TRUE(disk.ok) << disk.message;
    EXPECT_EQ(disk.bytes, dsk);

    // The bytes load as any cartridge file would.
    reset_cartridge_state();
    EXPECT_TRUE(load_cartridge_bytes(cartridge.bytes.data(), cartridge.bytes.size()).ok);
    EXPECT_EQ(cartridge_size(), rom.size());
    reset_cartridge_state();
}

TEST_F(ArchiveTest, SeveralImagesWantAName) {
    const auto first = pattern(8192, 4), second = pattern(32768, 5);
    const fs::path zip = make_zip("two.zip", {{"ONE.ROM", first}, {"two.rom", second}});
    expect_choice_asked(zip, "\"ONE.ROM\" \"two.rom\"");

    // Member names match in any case: "one.rom" finds "ONE.ROM", and a name the archive lacks gets
    // the refusal.
    expect_reads(
        zip,
        {{"two.rom", &second}, {"one.rom", &first}, {"TWO.ROM", &second}, {"three.rom", nullptr}});
    // Asking for a kind the archive has none of gives its own message, not a listing.
    const archive_image none = read_archive_image(zip, "", image_kind::disk);
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.message.find("holds no disk image"), std::string::npos) << none.message;
}

// A repeated name is told apart by a "#n" suffix counted from its place. The first keeps the bare
// name, the second is "#2", the suffix matches in any case, and a count past the last copy is
// refused.
TEST_F(ArchiveTest, MembersOfTheSameNameAreToldApartByTheirPlace) {
    const auto first = pattern(8192, 6), second = pattern(16384, 7);
    const fs::path zip = make_zip("twice.zip", {{"GAME.ROM", first}, {"GAME.ROM", second}});
    expect_choice_asked(zip, "\"GAME.ROM\" \"GAME.ROM#2\"");
    expect_reads(zip, {{"GAME.ROM", &first},
                       {"GAME.ROM#2", &second},
                       {"game.rom#2", &second},
                       {"GAME.ROM#3", nullptr}});
}

// The gzip member is stored with an empty name, so its name comes from the archive's name without
// ".gz": "game.rom.gz" gives "game.rom", which is a cartridge.
TEST_F(ArchiveTest, AGzipStreamIsOneImageNamedAfterTheArchive) {
    const auto rom = pattern(16384, 6);
    const fs::path named = make_gz("game.rom.gz", {"", rom});
    const archive_listing listing = list_archive_images(named);
    ASSERT_TRUE(listing.ok) << listing.message;
    ASSERT_EQ(listing.members.size(), 1u);
    EXPECT_EQ(listing.members[0].name, "game.rom");
    EXPECT_EQ(listing.members[0].kind, image_kind::cartridge);
    EXPECT_TRUE(images_of_kind(listing, image_kind::disk).empty());

    const archive_image image = read_archive_image(named, "", image_kind::cartridge);
    ASSERT_TRUE(image.ok) << image.message;
    EXPECT_EQ(image.bytes, rom);

    // A name that says nothing: the stream is whatever the user asked for.
    const fs::path plain = make_gz("GAME.GZ", {"", rom});
    const archive_image unnamed = read_archive_image(plain, "", image_kind::cartridge);
    ASSERT_TRUE(unnamed.ok) << unnamed.message;
    EXPECT_EQ(unnamed.bytes, rom);
}

TEST_F(ArchiveTest, AMemberThatInflatesPastTheLargestImageIsRefused) {
    // 64 MB of zeros deflate to a few tens of kilobytes.
    constexpr size_t bomb = size_t{64} << 20;
    // The third field gives the member 64 << 20 = 67108864 bytes of zeros, far past both limits.
    const fs::path zip = make_zip("bomb.zip", {{"BOMB.ROM", {}, bomb}});
    const fs::path gz = make_gz("bomb.dsk.gz", {"", {}, bomb});
    // Both archives stay under 1 MiB on disk, so a refusal can come only from the inflated size,
    // not from the file's own size.
    ASSERT_LT(fs::file_size(zip), size_t{1} << 20);
    ASSERT_LT(fs::file_size(gz), size_t{1} << 20);
    const struct {
        fs::path archive;
        image_kind kind;
        size_t limit;
    } cases[] = {{zip, image_kind::cartridge, largest_cartridge_size},
                 {gz, image_kind::disk, disk_image_size}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.filename().string());
        const archive_image image = read_archive_image(c.archive, "", c.kind);
        EXPECT_FALSE(image.ok);
        EXPECT_TRUE(image.bytes.empty());
        // The message names the limit of the kind asked for (largest_cartridge_size or
        // disk_image_size) and the archive's path.
        EXPECT_NE(image.message.find("larger than " + std::to_string(c.limit) + " bytes"),
                  std::string::npos)
            << image.message;
        EXPECT_NE(image.message.find(c.archive.string()), std::string::npos) << image.message;
    }
    // One byte past the limit is refused; the limit itself is read.
    const fs::path edge = make_zip("edge.zip", {{"FIT.DSK", pattern(disk_image_size, 7)},
                                                {"OVER.DSK", pattern(disk_image_size + 1, 8)}});
    // FIT.DSK is exactly disk_image_size bytes and is read; OVER.DSK is one byte more and is
    // refused.
    EXPECT_TRUE(read_archive_image(edge, "FIT.DSK", image_kind::disk).ok);
    EXPECT_FALSE(read_archive_image(edge, "OVER.DSK", image_kind::disk).ok);
}

TEST_F(ArchiveTest, DamagedOrWrongFilesGiveTheFileAndTheReason) {
    const fs::path good = make_zip("good.zip", {{"GAME.ROM", pattern(32768, 9)}});
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The member's deflated data scrambled behind an intact directory.
    std::string scrambled = bytes;
    // Bytes 60 to 3999, or up to the file's end if it is shorter, become i·13 cut to 8 bits; byte
    // 60, for instance, becomes 780 mod 256 = 12.
    for (size_t i = 60; i < 4000 && i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(i * 13);
    const fs::path damaged = write_file("damaged.zip", scrambled);
    // A FIFO makes a path that exists but is not a regular file; the test stops if it cannot be
    // created.
    ASSERT_EQ(mkfifo((dir / "pipe.zip").c_str(), 0600), 0);

    const struct {
        const char* what;
        fs::path archive;
        const char* reason;
    } cases[] = {
        {"garbage", write_file("garbage.zip", std::string(5000, 'x')), "Cannot read"},
        {"truncated", write_file("cut.zip", bytes.substr(0, bytes.size() / 2)), "Cannot read"},
        {"scrambled data", damaged, "decompression failed"},
        {"not gzip", write_file("plain.rom.gz", std::string(16384, 'y')), "not a gzip file"},
        {"missing", dir / "missing.zip", "No such file"},
        {"directory", dir, "it is a directory"},
        {"named pipe", dir / "pipe.zip", "it is a named pipe, not a regular file"},
        {"empty", write_file("empty.zip", ""), "Cannot read"},
    };
    // Every failure must leave no bytes and must name both the reason and the path it was given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const archive_image image = read_archive_image(c.archive, "", image_kind::cartridge);
        EXPECT_FALSE(image.ok);
        EXPECT_TRUE(image.bytes.empty());
        EXPECT_NE(image.message.find(c.reason), std::string::npos) << image.message;
        EXPECT_NE(image.message.find(c.archive.string()), std::string::npos) << image.message;
    }
}

// Paths split after a ".zip" or ".gz" name followed by a colon, in any case. Later colons stay in
// the member, a trailing colon gives an empty member, and "c:" is no archive name. The file named
// "odd.zip:name" is created on disk first, and its whole path is expected back unsplit.
TEST_F(ArchiveTest, ArchivePathsSplitAtTheArchiveName) {
    const fs::path with_colon = write_file("odd.zip:name", "x");
    const struct {
        std::string text, file, member;
    } cases[] = {
        {"game.zip:GAME.ROM", "game.zip", "GAME.ROM"},
        {"dir/Game.ZIP:sub/a:b.rom", "dir/Game.ZIP", "sub/a:b.rom"},
        {"game.rom.gz:", "game.rom.gz", ""},
        {"game.zip", "game.zip", ""},
        {"c:game.rom", "c:game.rom", ""},
        {with_colon.string(), with_colon.string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const archive_path split = split_archive_path(c.text);
        EXPECT_EQ(split.file, c.file);
        EXPECT_EQ(split.member, c.member);
    }
}

}  // namespace
}  // namespace kelvo
