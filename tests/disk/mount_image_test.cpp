// Building the FAT12 image of a host directory: layout, allocation, limits, names and namesakes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "fat12_reader.h"
#include "temp_dir.h"

namespace kelvo {
namespace {

using test::fat12_volume;
using test::pattern_bytes;
using test::read_fat12;
using test::TempDir;

// A fixed time and date, so the entries' stamps compare against known values, not the clock.
constexpr dos_timestamp fixed_stamp{0x1234, 0x5A6B};

struct host_file {
    std::string name;
    size_t size;
};

// Writes the files (contents told apart by their place in the list) and builds the image.
mount_result build(const TempDir& dir, const std::vector<host_file>& files) {
    // File i is filled with pattern_bytes seeded with i + 1, so its expected bytes can be rebuilt
    // from its index.
    for (size_t i = 0; i < files.size(); ++i)
        dir.write(files[i].name, pattern_bytes(files[i].size, static_cast<uint8_t>(i + 1)));
    return build_mount_image(dir.path(), fixed_stamp);
}

std::vector<uint8_t> image_of(const mount_result& result) {
    // Copies disk_image_size bytes, so it is only used on a result that holds an image.
    return {result.image.get(), result.image.get() + disk_image_size};
}

std::string names_of(const fat12_volume& volume) {
    std::string names;
    for (const auto& f : volume.files) names += (names.empty() ? "" : " ") + f.name;
    return names;
}

// The built image read back; any inconsistency fails the test under `name`.
fat12_volume checked_volume(const mount_result& result, const std::string& name) {
    const fat12_volume volume = read_fat12(image_of(result));
    // ADD_FAILURE is non-fatal, so every inconsistency is reported and the caller's own checks
    // still run.
    for (const auto& e : volume.errors) ADD_FAILURE() << name << ": " << e;
    return volume;
}

// 512 + 2 * 1536 = 3584 for the root, plus 112 * 32 = 7168 for data, and 713 clusters of 1024
// bytes from there end exactly at the image's end.
TEST(MountImage, TemplateGeometryGives713ClustersFillingTheImage) {
    const mount_geometry g = read_mount_geometry(boot_sector_template);
    EXPECT_EQ(g.fat_offset, 512u);
    EXPECT_EQ(g.fat_size, 1536u);
    EXPECT_EQ(g.fat_count, 2u);
    EXPECT_EQ(g.root_offset, 3584u);
    EXPECT_EQ(g.root_entries, 112u);
    EXPECT_EQ(g.data_offset, 7168u);
    EXPECT_EQ(g.clusters, 713u);
    EXPECT_EQ(g.data_offset + g.clusters * mount_cluster_size, disk_image_size);
}

TEST(MountImage, AnEmptyDirectoryIsAnEmptyDisk) {
    TempDir dir;
    const mount_result result = build(dir, {});
    ASSERT_TRUE(result.ok) << result.message;
    std::vector<uint8_t> expected(disk_image_size, 0);
    std::memcpy(expected.data(), boot_sector_template, 512);
    // The two FAT copies start at 512 and at 512 + 1536 = 2048. Each begins with media byte 0xF9
    // and entry 1 as 0xFFF; everything else past the boot sector is zero.
    for (const size_t fat : {512, 2048}) {
        expected[fat] = 0xF9;
        expected[fat + 1] = expected[fat + 2] = 0xFF;
    }
    EXPECT_EQ(image_of(result), expected);
}

TEST(MountImage, FilesTakeTheLowestFreeClustersInOrder) {
    struct allocation_case {
        const char* name;
        std::vector<host_file> files;
        std::vector<std::vector<uint16_t>> chains;
        std::vector<uint16_t> first_clusters;
    };
    // 1024 bytes fit one cluster and 1025 need two. After a's 3000 bytes take clusters 2-4, b
    // takes 5. An empty file has first cluster 0 and no chain.
    const allocation_case cases[] = {
        {"one byte", {{"a", 1}}, {{2}}, {2}},
        {"one full cluster", {{"a", 1024}}, {{2}}, {2}},
        {"one byte into a second cluster", {{"a", 1025}}, {{2, 3}}, {2}},
        {"3000 then 100 bytes", {{"a", 3000}, {"b", 100}}, {{2, 3, 4}, {5}}, {2, 5}},
        {"an empty file owns no cluster",
         {{"a", 0}, {"b", 10}, {"c", 0}},
         {{}, {2}, {}},
         {0, 2, 0}},
    };
    for (const allocation_case& c : cases) {
        TempDir dir;
        const mount_result result = build(dir, c.files);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.message;
        const fat12_volume volume = checked_volume(result, c.name);
        ASSERT_EQ(volume.files.size(), c.files.size()) << c.name;
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(volume.files[i].clusters, c.chains[i]) << c.name << ", file " << i;
            EXPECT_EQ(volume.files[i].first_cluster, c.first_clusters[i])
                << c.name << ", file " << i;
            EXPECT_EQ(volume.files[i].size, c.files[i].size) << c.name << ", file " << i;
            EXPECT_EQ(volume.files[i].bytes,
                      pattern_bytes(c.files[i].size, static_cast<uint8_t>(i + 1)))
                << c.name << ", file " << i;
        }
        // The last cluster's tail beyond the file's end is zero.
        const size_t used = volume.files.front().size;
        // Only the first file is checked. For "3000 then 100", 3000 % 1024 = 952, and last cluster
        // 4 starts at 7168 + 2 * 1024 = 9216, so bytes 10168 to 10239 must be zero. Sizes that are
        // multiples of 1024, including 0, have no tail; skipping them also keeps back() off an
        // empty chain.
        if (used % 1024) {
            const size_t tail = 7168 + size_t{c.chains.front().back() - 2u} * 1024 + used % 1024;
            for (size_t at = tail; at < tail + 1024 - used % 1024; ++at)
                ASSERT_EQ(result.image[at], 0) << c.name << " at " << at;
        }
    }
}

TEST(MountImage, DirectoriesBeyondTheDiskAreRefusedWithTheirWarning) {
    std::vector<host_file> small_files;
    // Names f1000 to f1111 give 112 distinct short names, filling every root entry.
    for (int i = 0; i < 112; ++i) small_files.push_back({"f" + std::to_string(1000 + i), 1});
    auto with = [&](std::vector<host_file> files, host_file last) {
        files.push_back(std::move(last));
        return files;
    };
    struct limit_case {
        const char* name;
        std::vector<host_file> files;
        const char* message;  // nullptr: mounts
    };
    // 713 clusters is the whole data area, and a 113th entry is refused even when it needs no
    // cluster. In "the 113th file also too big", 112 one-byte files take 112 clusters and 602 more
    // make 714, and the size warning is the one given.
    const limit_case cases[] = {
        {"713 clusters in one file", {{"a", 713 * 1024}}, nullptr},
        {"713 clusters in two files", {{"a", 700 * 1024}, {"b", 13 * 1024}}, nullptr},
        {"a 714th cluster", {{"a", 700 * 1024}, {"b", 13 * 1024 + 1}}, "Directory is too big."},
        {"one byte more than the disk", {{"a", 713 * 1024 + 1}}, "Directory is too big."},
        {"112 files", small_files, nullptr},
        {"113 files", with(small_files, {"z", 1}), "Directory has too many files."},
        {"113 files, the last one empty", with(small_files, {"z", 0}),
         "Directory has too many files."},
        {"the 113th file also too big", with(small_files, {"z", 602 * 1024}),
         "Directory is too big."},
        {"an empty file on a full disk", {{"a", 713 * 1024}, {"b", 0}}, nullptr},
    };
    for (const limit_case& c : cases) {
        TempDir dir;
        const mount_result result = build(dir, c.files);
        if (!c.message) {
            ASSERT_TRUE(result.ok) << c.name << ": " << result.message;
            const fat12_volume volume = checked_volume(result, c.name);
            EXPECT_EQ(volume.files.size(), c.files.size()) << c.name;
        } else {
            EXPECT_FALSE(result.ok) << c.name;
            // The warning, then the folder and the disk's limit.
            EXPECT_EQ(result.message.rfind(std::string(c.message) + "\n", 0), 0u)
                << c.name << ": " << result.message;
            EXPECT_NE(result.message.find("\"" + dir.path().string() + "\""), std::string::npos)
                << c.name << ": " << result.message;
            const char* limit = std::strstr(c.message, "too big") ? "713 KB" : "112 files";
            EXPECT_NE(result.message.find(limit), std::string::npos)
                << c.name << ": " << result.message;
            EXPECT_EQ(result.image, nullptr) << c.name;
        }
    }
}

// The cases show the rules. The base is the text before the first dot, cut to 8 characters, and
// the extension is the text after the last dot, cut to 3. A name with no dot runs on into the
// extension bytes, up to 11 characters.
TEST(MountImage, HostNamesBecomeUpperCaseShortNames) {
    struct name_case {
        const char* host;
        const char* short_name;
    };
    const name_case cases[] = {
        {"readme.txt", "README  TXT"},
        {"Game.bas", "GAME    BAS"},
        {"a.b.c", "A       C  "},
        {"abcdefghij", "ABCDEFGHIJ "},
        {"abcdefghijklmn", "ABCDEFGHIJK"},
        {"abcdefgh1.txt", "ABCDEFGHTXT"},
        {"abc.defgh", "ABC     DEF"},
        {"abc.", "ABC        "},
        // Only the text after the last dot is the extension, whatever came before it.
        {"x.tar.gz", "X       GZ "},
        {"abcdefghijkl.t", "ABCDEFGHT  "},
        // Marks that cannot stand in a short name, and bytes beyond ASCII, become '_'.
        {"a b+c.t*t", "A_B_C   T_T"},
        {"caf\xC3\xA9.txt", "CAF__   TXT"},
        {"\xC3\xA9t\xC3\xA9", "__T__      "},
        {"$x(1)~!.{ }", "$X(1)~! {_}"},
    };
    for (const name_case& c : cases) EXPECT_EQ(short_name_of(c.host), c.short_name) << c.host;

    TempDir dir;
    const mount_result result = build(dir, {{"readme.txt", 3}, {"Game.bas", 4}, {"a.b.c", 5}});
    ASSERT_TRUE(result.ok) << result.message;
    // The expected order matches the host names' byte order, where 'G' comes before 'a'.
    // Short-name order would put A.C first.
    EXPECT_EQ(names_of(checked_volume(result, "names")), "GAME.BAS A.C README.TXT");
}

TEST(MountImage, ALaterFileReplacesItsNamesake) {
    struct namesake_case {
        const char* name;
        std::vector<host_file> files;  // in name order
        const char* names;             // what the disk holds afterwards
        size_t kept;                   // the file whose bytes the first entry holds
        uint32_t free_clusters;
    };
    // Free counts follow the space used. 3000 bytes replaced by 100 leaves one cluster, so 712 are
    // free. 700 KB twice fits only because the replaced file's clusters are not kept, leaving 713
    // - 700 = 13.
    const namesake_case cases[] = {
        {"same name in two cases",
         {{"README.TXT", 3000}, {"readme.txt", 100}},
         "README.TXT",
         1,
         712},
        {"same short name from a longer one",
         {{"abcdefgh.txt", 10}, {"abcdefgh1.txt", 20}},
         "ABCDEFGH.TXT",
         1,
         712},
        {"same short name from several dots", {{"a.b.c", 10}, {"a.c", 2000}}, "A.C", 1, 711},
        {"an empty namesake", {{"X", 0}, {"x", 5}}, "X", 1, 712},
        {"replaced by an empty file", {{"X", 5000}, {"x", 0}}, "X", 1, 713},
        {"the freed space makes room", {{"BIG", 700 * 1024}, {"big", 700 * 1024}}, "BIG", 1, 13},
        {"other extensions are not namesakes", {{"abc", 1}, {"abc.txt", 1}}, "ABC ABC.TXT", 0, 711},
    };
    for (const namesake_case& c : cases) {
        TempDir dir;
        const mount_result result = build(dir, c.files);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.message;
        const fat12_volume volume = checked_volume(result, c.name);
        EXPECT_EQ(names_of(volume), c.names) << c.name;
        ASSERT_FALSE(volume.files.empty()) << c.name;
        EXPECT_EQ(volume.files[0].bytes,
                  pattern_bytes(c.files[c.kept].size, static_cast<uint8_t>(c.kept + 1)))
            << c.name;
        EXPECT_EQ(volume.free_clusters, c.free_clusters) << c.name;
        // The mount succeeds, and says which host file the namesake left out.
        const bool replaced = c.kept == 1;
        EXPECT_EQ(result.left_out,
                  replaced ? std::vector<std::string>{c.files[0].name} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(result.message.find(c.files[0].name) != std::string::npos, replaced)
            << c.name << ": " << result.message;
    }

    // The replacement reuses the namesake's first cluster; the old bytes beyond its end are gone.
    TempDir dir;
    const mount_result result = build(dir, {{"README.TXT", 3000}, {"readme.txt", 100}});
    ASSERT_TRUE(result.ok);
    for (size_t at = 7168 + 100; at < 7168 + 1024; ++at) ASSERT_EQ(result.image[at], 0) << at;
}

TEST(MountImage, OnlyVisibleRegularFilesAreCopied) {
    TempDir dir;
    // A plain file, a dot file, a subdirectory, links to a file, to nothing and to a directory, a
    // named pipe, and an owner-read-only file.
    dir.write("plain.txt", {1, 2, 3});
    dir.write(".hidden", {4});
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/inner.txt", {5});
    std::filesystem::create_symlink(dir.path() / "plain.txt", dir.path() / "link.txt");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dead");
    std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "sublink");
    ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    // A file without read permission still counts as regular (its reading is tested below).
    dir.write("readonly.txt", {6});
    std::filesystem::permissions(dir.path() / "readonly.txt", std::filesystem::perms::owner_read);

    const mount_result result = build_mount_image(dir.path(), fixed_stamp);
    ASSERT_TRUE(result.ok) << result.message;
    const fat12_volume volume = checked_volume(result, "visible files");
    // The link to a file inside the folder is copied under the link's own name. The dead link, the
    // directory link, the subdirectory, the dot file and the pipe are not. files[1] is PLAIN.TXT
    // in this order.
    EXPECT_EQ(names_of(volume), "LINK.TXT PLAIN.TXT READONLY.TXT");
    EXPECT_EQ(volume.files[1].bytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MountImage, LinksToFilesOutsideTheFolderAreLeftOutAndListed) {
    TempDir outside, dir;
    const auto secret = outside.write("secret", {9, 9, 9});
    dir.write("own.txt", {1});
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/inner.txt", {5});
    std::filesystem::create_symlink(secret, dir.path() / "absolute");
    std::filesystem::create_symlink(std::filesystem::relative(secret, dir.path()),
                                    dir.path() / "relative");
    // Inside the folder, also through a link back out and in again.
    std::filesystem::create_symlink("sub/inner.txt", dir.path() / "down");
    std::filesystem::create_symlink("../" + dir.path().filename().string() + "/own.txt",
                                    dir.path() / "roundabout");
    // A folder reached through a link is still the folder.
    const auto alias = outside.path() / "alias";
    std::filesystem::create_directory_symlink(dir.path(), alias);

    // The mount goes through alias, a directory link to the folder. roundabout leaves by the
    // folder's real name and comes back in, and is still counted as inside.
    const mount_result result = build_mount_image(alias, fixed_stamp);
    ASSERT_TRUE(result.ok) << result.message;
    const fat12_volume volume = checked_volume(result, "links");
    // roundabout has no dot, so its 10 characters fill the name and extension bytes as
    // ROUNDABO.UT.
    EXPECT_EQ(names_of(volume), "DOWN OWN.TXT ROUNDABO.UT");
    EXPECT_EQ(result.links_outside, (std::vector<std::string>{"absolute", "relative"}));
    EXPECT_NE(result.message.find("outside the folder"), std::string::npos) << result.message;
    // The left-out names follow the warning one per line, in name order.
    EXPECT_NE(result.message.find("\nabsolute\nrelative"), std::string::npos) << result.message;
}

TEST(MountImage, AnUnreadableFileOrDirectoryIsAWarningNamingIt) {
    TempDir dir;
    dir.write("good.txt", {1});
    struct unreadable_case {
        const char* name;
        std::filesystem::path directory;
        std::string named;
        const char* reason;
    };
    // Each failure must quote the path and carry the system's error text.
    std::vector<unreadable_case> cases = {
        {"missing directory", dir.path() / "absent", (dir.path() / "absent").string(),
         "No such file or directory"},
        {"a file, not a directory", dir.path() / "good.txt", (dir.path() / "good.txt").string(),
         "Not a directory"},
    };
    for (const unreadable_case& c : cases) {
        const mount_result result = build_mount_image(c.directory, fixed_stamp);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.image, nullptr) << c.name;
        EXPECT_NE(result.message.find("\"" + c.named + "\""), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
    }

    // A file that opens like any file, then fails on the first read (offset 0 is never mapped).
    // A mount leaves out a link to it, as it lies outside the folder, so the file is added alone.
    if (std::filesystem::exists("/proc/self/mem")) {
        TempDir bad;
        std::filesystem::create_symlink("/proc/self/mem", bad.path() / "mem.bin");
        std::vector<uint8_t> image(disk_image_size);
        std::memcpy(image.data(), boot_sector_template, sizeof boot_sector_template);
        std::string failure;
        // add_host_file is called directly on a fresh image holding only the template boot sector.
        EXPECT_EQ(add_host_file(image.data(), read_mount_geometry(image.data()), bad.path(),
                                "mem.bin", fixed_stamp, failure),
                  add_file_result::unreadable);
        EXPECT_NE(failure.find("\"" + (bad.path() / "mem.bin").string() + "\""), std::string::npos)
            << failure;
        EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
    }

    // A file that vanished after the directory was listed, and names that would lead elsewhere.
    std::filesystem::create_directory(dir.path() / "inner");
    const std::pair<const char*, const char*> names[] = {
        {"gone.txt", "No such file or directory"},
        {"../outside.txt", "not a file name"},
        {"inner/../good.txt", "not a file name"},
        {"..", "not a file name"},
        {"", "not a file name"},
        {"pipe", "it is a named pipe, not a regular file"},
    };
    // outside.txt really exists one level up, so "../outside.txt" is refused for its form, not
    // because the file is missing.
    dir.write("outside.txt", {1});
    // A named pipe put where a listed file was must neither block nor be read.
    ASSERT_EQ(mkfifo((dir.path() / "inner" / "pipe").c_str(), 0600), 0);
    for (const auto& [name, reason] : names) {
        std::vector<uint8_t> image(disk_image_size, 0);
        std::memcpy(image.data(), boot_sector_template, 512);
        std::string failure;
        EXPECT_EQ(add_host_file(image.data(), read_mount_geometry(image.data()),
                                dir.path() / "inner", name, fixed_stamp, failure),
                  add_file_result::unreadable)
            << name;
        EXPECT_NE(failure.find(reason), std::string::npos) << name << ": " << failure;
        EXPECT_NE(failure.find("\"" + (dir.path() / "inner" / name).string() + "\""),
                  std::string::npos)
            << failure;
        // From the root directory to the end, the image stays zero: no entry and no data were
        // written.
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + 3584, image.end()),
                  std::vector<uint8_t>(disk_image_size - 3584, 0))
            << name << ": nothing added";
    }
}

TEST(MountImage, PathsOfAnyLengthMount) {
    TempDir dir;
    std::filesystem::path deep = dir.path();
    // Twelve 100-character components plus a 244-character file name make a path of over 1400
    // characters.
    for (int i = 0; i < 12; ++i) deep /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string long_name = std::string(240, 'q') + ".dat";
    std::ofstream(deep / long_name, std::ios::binary) << "deep";
    ASSERT_GT((deep / long_name).string().size(), 1400u);

    const mount_result result = build_mount_image(deep, fixed_stamp);
    ASSERT_TRUE(result.ok) << result.message;
    const fat12_volume volume = checked_volume(result, "deep path");
    // The 240 q's are cut to 8, and .dat becomes DAT.
    EXPECT_EQ(names_of(volume), "QQQQQQQQ.DAT");
    EXPECT_EQ(volume.files[0].bytes, (std::vector<uint8_t>{'d', 'e', 'e', 'p'}));
}

TEST(MountImage, EveryEntryCarriesTheMomentOfTheMount) {
    struct stamp_case {
        int year, month, day, hour, minute, second;
        uint16_t time, date;
    };
    // DOS time packs seconds / 2, minute * 32 and hour * 2048. The date packs day, month * 32 and
    // (year - 1980) * 512. For example, 03:04:05 is 2 + 128 + 6144, and 2026 is year 46. Times
    // before 1980 give 1980-01-01 00:00:00, and times after 2107 give 2107-12-31 23:59:58.
    const stamp_case cases[] = {
        {2026, 12, 15, 3, 4, 5, 2 + 4 * 32 + 3 * 2048, 15 + 12 * 32 + 46 * 512},
        {1980, 1, 1, 0, 0, 0, 0, 1 + 32},
        {2107, 12, 31, 23, 59, 59, 29 + 59 * 32 + 23 * 2048, 31 + 12 * 32 + 127 * 512},
        {1979, 6, 1, 12, 0, 0, 0, 1 + 32},
        {2108, 1, 1, 0, 0, 0, 29 + 59 * 32 + 23 * 2048, 31 + 12 * 32 + 127 * 512},
    };
    for (const stamp_case& c : cases) {
        // std::tm counts years from 1900 and months from 0.
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        const dos_timestamp stamp = dos_timestamp_of(local);
        EXPECT_EQ(stamp.time, c.time) << c.year;
        EXPECT_EQ(stamp.date, c.date) << c.year;
    }

    TempDir dir;
    const mount_result result = build(dir, {{"a", 1}, {"b", 0}});
    ASSERT_TRUE(result.ok);
    // The empty file b carries the stamp as well.
    for (const auto& f : checked_volume(result, "stamps").files) {
        EXPECT_EQ(f.time, fixed_stamp.time) << f.name;
        EXPECT_EQ(f.date, fixed_stamp.date) << f.name;
    }

    // The default stamp is the host's local time now.
    const auto packed_now = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return dos_timestamp_of(local);
    };
    // current_dos_timestamp is bracketed by two readings of the local clock packed the same way,
    // so the check holds even if the clock ticks between them.
    const dos_timestamp before = packed_now();
    const dos_timestamp current = current_dos_timestamp();
    const dos_timestamp after = packed_now();
    // With the date in the high half and the time in the low half, the fields run from year down
    // to seconds, so packed stamps order like the moments they encode.
    const auto order = [](dos_timestamp s) { return uint32_t{s.date} << 16 | s.time; };
    EXPECT_LE(order(before), order(current));
    EXPECT_LE(order(current), order(after));
}

}  // namespace
}  // namespace kelvo
