// Loading a cartridge: a refused or unreadable file changes nothing; an accepted one replaces the
// old cartridge completely and resets the processor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// Fills the image with the filler byte and writes "AB" and the init address, low byte first, into
// bytes 0 to 3, so size must be at least 4. With init 0x4010, byte 3 is 0x40, which is what
// read_byte(0x4003) later expects.
std::vector<uint8_t> make_image(size_t size, uint16_t init, uint8_t filler) {
    std::vector<uint8_t> image(size, filler);
    image[0] = 'A';
    image[1] = 'B';
    image[2] = static_cast<uint8_t>(init);
    image[3] = static_cast<uint8_t>(init >> 8);
    return image;
}

// Each test starts from fresh slot, cartridge and processor records with the ports wired. Tests
// that loop over cases call SetUp and TearDown themselves on each pass, so every case starts from
// the same machine.
class CartridgeLoading : public ::testing::Test {
protected:
    void SetUp() override {
        reset_slot_state();
        reset_cartridge_state();
        reset_cpu_state();
        wire_ports();  // the machine's wiring makes an inserted cartridge reset the processor
        // The process id goes into the directory name, so test processes running at the same time
        // do not share or remove each other's files.
        dir_ = fs::path(::testing::TempDir()) / ("kelvo-cartridge-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        reset_cartridge_state();
        fs::remove_all(dir_);
    }

    // Calling it again with the same name overwrites the earlier file. The stream is a temporary,
    // so it is flushed and closed at the end of the statement, before the loader opens the path.
    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Both ways in: from bytes, and through a file holding the same bytes.
    using loader = std::function<cartridge_load_result(const std::vector<uint8_t>&)>;
    struct way {
        const char* name;
        loader load;
    };
    // The file way captures this so it can reach dir_. Both ways get identical bytes, so any
    // difference in outcome comes from the path the bytes take.
    std::vector<way> ways() {
        return {
            {"bytes",
             [](const std::vector<uint8_t>& b) {
                 return load_cartridge_bytes(b.data(), b.size());
             }},
            {"file",
             [this](const std::vector<uint8_t>& b) {
                 return load_cartridge_file(write_file("image.rom", b));
             }},
        };
    }

    // The machine as a refused load must leave it: the cartridge, slot 1, the processor's view.
    struct snapshot {
        page_entry slot1[8];
        page_entry current[8];
        uint8_t slots;
        uint16_t pc;
        size_t size;
    };
    // The page entries are copied whole, and expect_unchanged compares their data pointers. A
    // refused load that repointed any page therefore shows up even if the bytes behind it happen
    // to match.
    static snapshot take() {
        snapshot s;
        std::memcpy(s.slot1, slot_table[1], sizeof(s.slot1));
        std::memcpy(s.current, current_pages, sizeof(s.current));
        s.slots = slot_state.primary_slot_register;
        s.pc = cpu_state.pc;
        s.size = cartridge_size();
        return s;
    }
    static void expect_unchanged(const snapshot& before, const std::string& name) {
        const snapshot now = take();
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(now.slot1[p].data, before.slot1[p].data) << name << ", slot 1 page " << p;
            EXPECT_EQ(now.current[p].data, before.current[p].data)
                << name << ", current page " << p;
        }
        EXPECT_EQ(now.slots, before.slots) << name << ": slot register";
        // A reset sets pc to 0, as the first test checks, so a pc still at 0x4123 shows that no
        // reset happened.
        EXPECT_EQ(now.pc, before.pc) << name << ": the processor was reset";
        EXPECT_EQ(now.size, before.size) << name << ": cartridge size";
    }

    // A running 16 KB cartridge at 0x4000 with the processor somewhere in it.
    void run_a_cartridge() {
        // The image is 16 KB with INIT 0x4010, so it lands at 0x4000 to 0x7FFF. Register value
        // 0x54 puts slot 1 in the three upper 16 KB pages, and read_byte(0x4100) then gives the
        // filler 0x77.
        ASSERT_TRUE(load_cartridge_bytes(running_.data(), running_.size()).ok);
        select_slots(0x54);
        cpu_state.pc = 0x4123;
    }

    fs::path dir_;
    // The 0x77 filler tells this cartridge apart from the 0x5A bytes of the refused images.
    const std::vector<uint8_t> running_ = make_image(16384, 0x4010, 0x77);
};

TEST_F(CartridgeLoading, AcceptedImageReplacesTheOldOneAndResets) {
    for (const way& w : ways()) {
        SetUp();
        const std::vector<uint8_t> first = make_image(32768, 0x4010, 0x21);
        ASSERT_TRUE(w.load(first).ok) << w.name;
        EXPECT_EQ(cartridge_size(), 32768u) << w.name;
        // After this, the machine is visibly not in its reset state: all four pages are in slot 1
        // and pc is inside the cartridge. The checks after the second load can then see the reset.
        select_slots(0x55);
        cpu_state.pc = 0x8000;

        const std::vector<uint8_t> second = make_image(16384, 0x4010, 0x42);
        const cartridge_load_result result = w.load(second);
        ASSERT_TRUE(result.ok) << w.name << ": " << result.message;
        EXPECT_EQ(cartridge_size(), 16384u) << w.name;
        EXPECT_EQ(cpu_state.pc, 0) << w.name << ": not reset";
        EXPECT_EQ(slot_state.primary_slot_register, 0) << w.name;

        // Pages 2-3 hold the new image; the 32 KB cartridge's pages 4-5 are gone.
        for (int p = 0; p < 8; ++p) {
            const page_entry& entry = slot_table[1][p];
            // All eight pages of slot 1 stay read-only, both those showing the image and those
            // left empty.
            EXPECT_NE(entry.read_only, 0u) << w.name << ", page " << p;
            // Offset 0x100 is past the header, so it reads the second image's filler 0x42, not the
            // first image's 0x21.
            if (p == 2 || p == 3) EXPECT_EQ(entry.data[0x100], 0x42) << w.name << ", page " << p;
            else EXPECT_EQ(entry.data, empty_page) << w.name << ", page " << p;
        }
        // Register value 0x04 puts only 0x4000 to 0x7FFF in slot 1. 0x8000 then comes from slot 0,
        // which holds nothing here and reads 0xFF.
        select_slots(0x04);
        EXPECT_EQ(read_byte(0x4000), 'A') << w.name;
        EXPECT_EQ(read_byte(0x4003), 0x40) << w.name;
        EXPECT_EQ(read_byte(0x8000), 0xFF) << w.name;
        TearDown();
    }
}

TEST_F(CartridgeLoading, WrongSizesAreRefusedWithNothingChanged) {
    struct Case {
        const char* name;
        size_t size;
        const char* reason;
    };
    // Accepted sizes are nonzero whole 8 KB pages up to largest_cartridge. For example, 40000 is 4
    // × 8192 plus 7232, and 8191 and 8193 sit either side of one page.
    const Case cases[] = {
        {"empty file", 0, "the file is empty"},
        {"12000 bytes: not whole pages", 12000, "not a whole number of 8 KB pages"},
        {"40000 bytes: not whole pages", 40000, "not a whole number of 8 KB pages"},
        {"one byte short of 8 KB", 8191, "not a whole number"},
        {"one byte past 8 KB", 8193, "not a whole number"},
        {"one byte past 32 KB", 32769, "not a whole number"},
        {"8 KB past 2 MB", largest_cartridge + 8192, "more than 2 MB"},
    };
    for (const way& w : ways()) {
        for (const Case& c : cases) {
            const std::string name = std::string(w.name) + ", " + c.name;
            SetUp();
            run_a_cartridge();
            const snapshot before = take();
            std::vector<uint8_t> bytes(c.size, 0x5A);
            // make_image writes bytes 0 to 3, so only sizes of 4 or more get a header. The empty
            // case keeps its zero-length vector.
            if (c.size >= 4) bytes = make_image(c.size, 0x4010, 0x5A);
            const cartridge_load_result result = w.load(bytes);
            EXPECT_FALSE(result.ok) << name;
            // rfind with position 0 returns 0 only when the message starts with this prefix.
            EXPECT_EQ(result.message.rfind("Not a valid ROM file", 0), 0u)
                << name << ": " << result.message;
            EXPECT_NE(result.message.find(c.reason), std::string::npos)
                << name << ": " << result.message;
            if (std::string(w.name) == "file") {
                // Through a file, the message names the path in double quotes, so it contains
                // image.rom followed by the closing quote.
                EXPECT_NE(result.message.find("image.rom\""), std::string::npos)
                    << name << ": " << result.message;
            }
            expect_unchanged(before, name);
            EXPECT_EQ(read_byte(0x4100), 0x77) << name << ": running cartridge lost";
            TearDown();
        }
    }
}

TEST_F(CartridgeLoading, PlainOnlyUpTo64KB) {
    run_a_cartridge();
    const snapshot before = take();
    // 128 × 1024 is 131072 bytes, or 16 pages of 8 KB. The plain mapper refuses this and leaves
    // the running cartridge in place, while ASCII 16K accepts the same bytes.
    const std::vector<uint8_t> big = make_image(128 * 1024, 0x4010, 0x5A);
    const cartridge_load_result result =
        load_cartridge_bytes(big.data(), big.size(), mapper_type::plain, "big.rom");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("\"big.rom\": 128 KB is more than"), std::string::npos)
        << result.message;
    expect_unchanged(before, "plain 128 KB");
    ASSERT_TRUE(load_cartridge_bytes(big.data(), big.size(), mapper_type::ascii16, "big.rom").ok);
    EXPECT_EQ(cartridge_description(), "big.rom (ASCII 16K, 128 KB)");
}

TEST_F(CartridgeLoading, UnreadableFilesAreNamedWithTheReason) {
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    // Opened without waiting for a writer, and refused as what it is.
    const std::string pipe = (dir_ / "pipe.rom").string();
    // The pipe gets no writer, so the loader has to recognise it without blocking on the open.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const Case cases[] = {
        {"missing file", (dir_ / "no-such.rom").string(), "No such file or directory"},
        {"a directory", dir_.string(), "it is a directory"},
        {"empty path", "", "No such file or directory"},
        {"an endless device", "/dev/zero", "it is a device, not a regular file"},
        {"a named pipe with no writer", pipe, "it is a named pipe, not a regular file"},
    };
    for (const Case& c : cases) {
        // This test has no SetUp per case. Each pass loads the running cartridge again, replacing
        // the one from the pass before.
        run_a_cartridge();
        const snapshot before = take();
        const cartridge_load_result result = load_cartridge_file(c.path);
        EXPECT_FALSE(result.ok) << c.name;
        // The path is quoted exactly as given, so the empty path case looks for two adjacent
        // double quotes.
        EXPECT_NE(result.message.find("\"" + c.path + "\""), std::string::npos)
            << c.name << ": " << result.message;
        EXPECT_NE(result.message.find(c.reason), std::string::npos)
            << c.name << ": " << result.message;
        expect_unchanged(before, c.name);
        EXPECT_EQ(read_byte(0x4100), 0x77) << c.name << ": running cartridge lost";
    }
}

TEST_F(CartridgeLoading, ResetRemovesTheCartridge) {
    run_a_cartridge();
    // Resetting the cartridge record on its own empties slot 1: the size drops to 0, and every
    // page points at empty_page while staying read-only.
    reset_cartridge_state();
    EXPECT_EQ(cartridge_size(), 0u);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(slot_table[1][p].data, empty_page) << "page " << p;
        EXPECT_NE(slot_table[1][p].read_only, 0u) << "page " << p;
    }
}

}  // namespace
}  // namespace kelvo
