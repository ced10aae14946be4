// Mounted images as independent FAT tools see them: fsck.fat finds nothing to fix, and mtools
// lists and extracts every file with the host file's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "fat12_reader.h"
#include "temp_dir.h"

namespace kelvo {
namespace {

using test::pattern_bytes;
using test::TempDir;

struct command_output {
    int status;
    std::string text;
};

// Sends stderr into the same pipe as stdout with 2>&1, so `text` holds both. It reads in 4096-byte
// chunks until fread returns 0. `status` is pclose's wait status, which is 0 only for a clean
// exit, or stays -1 when popen fails.
command_output run(const std::string& command) {
    command_output out{-1, {}};
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    while (const size_t got = std::fread(chunk, 1, sizeof(chunk), pipe))
        out.text.append(chunk, got);
    out.status = pclose(pipe);
    return out;
}

// Wraps the path in single quotes so the shell passes a path with spaces as one argument.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which then
// fails the byte comparison.
std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct host_file {
    std::string name;
    size_t size;
};

// `listing` is a std::map, so iterating it yields disk names in byte order. That order builds the
// expected mdir text, which is compared against sorted tool output.
struct volume_case {
    const char* name;
    std::vector<host_file> files;                // written in this order
    std::map<std::string, std::string> listing;  // name on the disk -> host file it holds
};

std::vector<volume_case> volume_cases() {
    std::vector<volume_case> cases = {
        {"empty directory", {}, {}},
        {"names and sizes",
         {{"readme.txt", 100},
          {"Game.bas", 1025},
          {"a.b.c", 3000},
          {"abcdefghij", 0},
          {"abcdefgh1.txt", 2048},
          {"x.tar.gz", 5},
          {"caf\xC3\xA9 au lait.txt", 77}},
         {{"README.TXT", "readme.txt"},
          {"GAME.BAS", "Game.bas"},
          {"A.C", "a.b.c"},
          {"ABCDEFGH.IJ", "abcdefghij"},
          {"ABCDEFGH.TXT", "abcdefgh1.txt"},
          {"X.GZ", "x.tar.gz"},
          {"CAF___AU.TXT", "caf\xC3\xA9 au lait.txt"}}},
        {"namesakes",
         {{"README.TXT", 3000},
          {"readme.txt", 100},
          {"abcdefgh.txt", 10},
          {"abcdefgh1.txt", 20},
          {"Z", 4000},
          {"z", 0}},
         {{"README.TXT", "readme.txt"}, {"ABCDEFGH.TXT", "abcdefgh1.txt"}, {"Z", "z"}}},
        {"every cluster used",
         {{"a", 700 * 1024}, {"b", 13 * 1024}, {"c", 0}},
         {{"A", "a"}, {"B", "b"}, {"C", "c"}}},
        {"112 files", {}, {}},
    };
    // The "112 files" case is last in the list, so back() fills its files and listing here instead
    // of spelling out 112 entries.
    volume_case& many = cases.back();
    for (int i = 0; i < 112; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".bin";
        // Sizes step by 97 and wrap at 3000, giving varied sizes including 0. For example, i=31
        // gives 3007 % 3000 = 7.
        many.files.push_back({name, static_cast<size_t>(i * 97 % 3000)});
        many.listing["F" + std::to_string(1000 + i) + ".BIN"] = name;
    }
    return cases;
}

TEST(MountVolumeCheck, FsckAndMtoolsAcceptEveryImageAndReadTheSameFiles) {
    // `command -v` fails if any of the three tools is missing, so the test stops before running
    // any case.
    ASSERT_EQ(run("command -v fsck.fat && command -v mdir && command -v mcopy").status, 0)
        << "needs the Debian packages dosfstools and mtools";
    for (const volume_case& c : volume_cases()) {
        SCOPED_TRACE(c.name);
        TempDir host, work;
        std::map<std::string, std::vector<uint8_t>> contents;
        for (size_t i = 0; i < c.files.size(); ++i) {
            // Seeding with i+1 gives each file in a case different bytes. A mix-up between
            // namesakes therefore shows up as a content mismatch.
            contents[c.files[i].name] = pattern_bytes(c.files[i].size, static_cast<uint8_t>(i + 1));
            host.write(c.files[i].name, contents[c.files[i].name]);
        }
        const mount_result result = build_mount_image(host.path());
        ASSERT_TRUE(result.ok) << result.message;
        const std::vector<uint8_t> image(result.image.get(), result.image.get() + disk_image_size);
        const auto image_file = work.write("mounted.dsk", image);

        // With -n, fsck.fat only checks and changes nothing. A nonzero status means it found
        // something to fix.
        const command_output fsck = run("fsck.fat -n " + quoted(image_file));
        EXPECT_EQ(fsck.status, 0) << fsck.text;

        std::string expected_listing;
        for (const auto& [disk_name, host_name] : c.listing)
            expected_listing += "::/" + disk_name + "\n";
        // `-b` prints bare "::/NAME" lines, and sort removes any dependence on directory order.
        // The pipeline's status is sort's, so only the text is checked.
        const command_output listing = run("mdir -b -i " + quoted(image_file) + " :: | sort");
        EXPECT_EQ(listing.text, expected_listing);

        const test::fat12_volume volume = test::read_fat12(image);
        // The streamed front() is evaluated only when the expectation fails, that is, when errors
        // is not empty.
        EXPECT_TRUE(volume.errors.empty()) << volume.errors.front();
        EXPECT_EQ(volume.files.size(), c.listing.size());
        for (const auto& f : volume.files) {
            const auto held = c.listing.find(f.name);
            ASSERT_NE(held, c.listing.end()) << f.name;
            EXPECT_EQ(f.bytes, contents[held->second]) << f.name;

            const auto extracted = work.path() / "extracted";
            // Deletes the previous file's extraction so a failed mcopy cannot leave stale bytes
            // that happen to match. `-n` lets mcopy overwrite the host file without asking.
            std::filesystem::remove(extracted);
            const command_output copy = run("mcopy -n -i " + quoted(image_file) + " '::" + f.name +
                                            "' " + quoted(extracted));
            ASSERT_EQ(copy.status, 0) << copy.text;
            EXPECT_EQ(file_bytes(extracted), contents[held->second]) << f.name;
        }
    }
}

}  // namespace
}  // namespace kelvo
