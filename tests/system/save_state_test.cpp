// Save states on the whole machine: a run interrupted by save and load goes on exactly as an
// uninterrupted one, and a file that cannot be loaded changes nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../disk/temp_dir.h"
#include "disk/disk.h"
#include "machine/machine.h"
#include "machine_fixture.h"
#include "sound/sound.h"

using namespace kelvo;

namespace {

// Everything a program and its user can see after a run.
struct observed {
    // Pixels as the host surface holds them, all of RAM and all of VRAM, each copied into its own
    // vector so that two runs can be compared after the machine has moved on.
    std::vector<uint8_t> pixels, memory, video_memory;
    // The defaulted comparison compares the three vectors in order, so a difference in any of them
    // makes two observations unequal.
    bool operator==(const observed&) const = default;
};

// Each test gets a fresh temporary folder in `dir` for disk images and state files; `restart` runs
// the fixture's SetUp again on the same test object.
class SaveStateTest : public kelvo_test::MachineTest {
protected:
    // The surface is copied as pitch times surface_height bytes, so padding at the end of each row
    // is compared too.
    observed observe() const {
        return {{screen.pixels(), screen.pixels() + screen.pitch() * surface_height},
                {std::begin(ram), std::end(ram)},
                {std::begin(vdp.vram), std::end(vdp.vram)}};
    }
    // A fresh machine, as the next start of the program has.
    void restart() { SetUp(); }
    // The disk image that disk_reader.rom sums: every byte different from its neighbours.
    std::filesystem::path write_disk(size_t size = disk_image_size) {
        std::vector<uint8_t> image(size);
        // Byte i is (i * 7 + i / 512) mod 256: i = 1 gives 7, i = 511 gives 3577 mod 256 = 249,
        // and i = 512 gives 3585 mod 256 = 1.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 512);
        return dir.write("pattern.dsk", image);
    }
    void insert_disk(const std::filesystem::path& path) {
        // A failed load fails the test with the loader's own message.
        const disk_result r = load_disk_image_file(path);
        ASSERT_TRUE(r.ok) << r.message;
    }

    kelvo::test::TempDir dir;
};

TEST_F(SaveStateTest, SaveAndLoadInTheMiddleOfARunChangesNothingThatFollows) {
    const struct {
        const char* name;
        const char* cartridge;
        size_t disk;  // the image's size; 0 for no disk
        int before, after;
    } cases[] = {
        {"demo cartridge", "demo.rom", 0, 200, 120},
        {"program reading the floppy", "disk_reader.rom", disk_image_size, 200, 120},
        {"program reading a single-sided floppy", "disk_reader.rom", single_sided_disk_image_size,
         200, 120},
        {"Konami SCC mapper", "konami_scc.rom", 0, 200, 60},
    };
    // Each case starts from a powered machine, so nothing carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        insert(c.cartridge);
        // The path is kept so that the second machine inserts the very same image file.
        const std::filesystem::path disk = c.disk ? write_disk(c.disk) : std::filesystem::path();
        if (c.disk) insert_disk(disk);
        run_frames(c.before);
        const std::vector<uint8_t> state = save_machine_state();
        // The device structures are copied at the moment of the save so that the load can be
        // checked field by field, apart from the picture and memory.
        const CpuState cpu = cpu_state;
        const VdpState video = vdp;
        const FdcState floppy = fdc;
        const PsgState sound = psg;
        const CartridgeState cart = cartridge;
        if (c.disk) {
            // The state must carry a sector transfer in progress, not only a controller at rest.
            ASSERT_GT(fdc.fdc_remaining, 0) << "the frame should end inside a sector";
        }
        run_frames(c.after);
        const observed straight = observe();

        // Another machine, with the same cartridge and the disk the user inserted again.
        restart();
        // The second machine runs 7 frames before the load, so it differs from the saved machine
        // and the load has to overwrite everything.
        insert(c.cartridge);
        if (c.disk) insert_disk(disk);
        run_frames(7);
        const state_result loaded = load_machine_state(state, "test.kst");
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_EQ(cpu_state, cpu);
        EXPECT_EQ(vdp, video);
        EXPECT_EQ(fdc, floppy);
        EXPECT_EQ(psg, sound);
        EXPECT_EQ(cartridge, cart);
        // The drive holds an image only in the cases with a disk, and its length is the size that
        // case wrote; 0 means no disk.
        EXPECT_EQ(disk_image != nullptr, c.disk != 0);
        EXPECT_EQ(disk_image_length, c.disk);
        run_frames(c.after);
        // Both machines run the same number of frames after the save point, so equal results show
        // that nothing of the run was lost.
        EXPECT_TRUE(observe() == straight) << "the picture or the memory differs after the load";
    }
}

TEST_F(SaveStateTest, AMountedFolderTravelsInsideTheState) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the folder is mounted.
    std::ofstream(dir.path() / "HELLO.TXT") << "hello";
    ASSERT_TRUE(mount_directory(dir.path()).ok);
    const std::vector<uint8_t> mounted(disk_image, disk_image + disk_image_size);
    const std::vector<uint8_t> state = save_machine_state();
    // Removing the file after the save shows that the load takes the image stored in the state and
    // does not read the folder again.
    std::filesystem::remove(dir.path() / "HELLO.TXT");

    restart();
    const state_result loaded = load_machine_state(state, "mounted.kst");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_NE(disk_image, nullptr);
    EXPECT_TRUE(std::equal(mounted.begin(), mounted.end(), disk_image))
        << "the image as it was mounted";
    EXPECT_EQ(installed_disk_source().origin, disk_origin::mounted);
}

// A chunk file like `good` with one chunk changed by `edit`.
std::vector<uint8_t> edited(const std::vector<uint8_t>& good,
                            const std::function<void(chunk_file&)>& edit) {
    // Reading uses the same magic and major version as the state files, and a failure is reported
    // without stopping the test; the file is then written again with that magic.
    chunk_file file;
    std::string error;
    EXPECT_TRUE(read_chunk_file(good, "KELVOSTA", state_format_major, file, error)) << error;
    edit(file);
    return write_chunk_file("KELVOSTA", file);
}

// Chunk names are compared as exactly four characters, so names such as "RAM " keep their trailing
// space; the reference lets an edit change the chunk in place.
std::vector<uint8_t>& chunk_data(chunk_file& file, const char* name) {
    for (chunk& c : file.chunks) {
        if (std::string(c.name.data(), 4) == name) return c.data;
    }
    throw std::runtime_error("no chunk " + std::string(name));
}

TEST_F(SaveStateTest, ABadFileIsRefusedWithItsReasonAndTheMachineStaysAsItWas) {
    insert("demo.rom");
    run_frames(200);
    const std::vector<uint8_t> good = save_machine_state();
    // The machine moves on after the save, so that a load that did anything would show.
    run_frames(30);
    // Copies the good file and flips the given bits of one byte; `at` throws on an offset past the
    // end.
    auto flipped = [&](size_t at, uint8_t bit) {
        std::vector<uint8_t> bytes = good;
        bytes.at(at) ^= bit;
        return bytes;
    };
    // Magic, versions, the program version's length and text, the body size.
    const size_t body = 8 + 4 + 1 + good.at(12) + 4;
    // `body` is the header length: 8 bytes of magic, 4 of versions, 1 for the length of the
    // program version, that text, and a 4-byte body size. A 5-character version gives 22, so
    // `flipped(9, …)` hits the versions and `flipped(body - 4, …)` hits the size.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        // clang-format off
        {"empty", {}, "not a Kelvo state file"},
        {"header only", {good.begin(), good.begin() + static_cast<ptrdiff_t>(body)}, "damaged or truncated"},
        {"cut in half", {good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2)}, "damaged or truncated"},
        {"last byte missing", {good.begin(), good.end() - 1}, "damaged or truncated"},
        {"a byte too many", [&] { auto b = good; b.push_back(0); return b; }(), "damaged or truncated"},
        {"wrong magic", flipped(0, 0x20), "not a Kelvo state file"},
        {"newer major version", flipped(9, 0x01), "cannot read"},
        {"body size wrong", flipped(body - 4, 0x01), "damaged or truncated"},
        {"bit flipped inside the data", flipped(body + (good.size() - body) / 2, 0x10), "damaged"},
        {"checksum flipped", flipped(good.size() - 2, 0x01), "damaged"},
        {"RAM chunk short", edited(good, [](chunk_file& f) { chunk_data(f, "RAM ").resize(100); }), "RAM"},
        {"interrupt mode 7", edited(good, [](chunk_file& f) { chunk_data(f, "CPU ").at(40) = 7; }), "processor"},
        {"IFF2 apart from IFF1 by 2", edited(good, [](chunk_file& f) { chunk_data(f, "CPU ").at(57) = 2; }), "processor"},
        {"IFF1 set with IFF2 clear", edited(good, [](chunk_file& f) {
             auto& d = chunk_data(f, "CPU ");
             d.at(36) = 1;
             d.at(57) = 1;
         }), "processor"},
        {"Q latch 2", edited(good, [](chunk_file& f) { chunk_data(f, "CPU ").at(60) = 2; }), "processor"},
        {"VRAM address past 16 KB", edited(good, [](chunk_file& f) { chunk_data(f, "VDP ").at(10) = 0xFF; }), "VDP"},
        {"PSG noise register stuck at 0", edited(good, [](chunk_file& f) {
             auto& d = chunk_data(f, "PSG ");
             // Bytes 28 to 31 of the PSG chunk are set to zero.
             std::fill(d.begin() + 28, d.begin() + 32, 0);
         }), "PSG"},
        {"disk origin unknown", edited(good, [](chunk_file& f) { chunk_data(f, "DISK").at(0) = 9; }), "disk"},
        {"no firmware record", edited(good, [](chunk_file& f) { std::erase_if(f.chunks, [](const chunk& c) { return c.name[0] == 'R'; }); }), "which firmware"},
        {"another cartridge", edited(good, [](chunk_file& f) { chunk_data(f, "ROMS").at(66) ^= 1; }), "demo.rom"},
        {"a disk file named by its path", edited(good, [](chunk_file& f) {
             // A file's disk (origin 1), any digest, and its path as a u32 length and the text.
             const std::string path = "/etc/passwd";
             // An origin byte, 32 digest bytes, then 4 length bytes; the 11-character path fits in
             // the first length byte, and the other three stay 0.
             std::vector<uint8_t> disk(1 + 32 + 4, 0);
             disk[0] = 1;
             disk[33] = static_cast<uint8_t>(path.size());
             disk.insert(disk.end(), path.begin(), path.end());
             chunk_data(f, "DISK") = disk;
         }), "the disk \"passwd\""},
        {"an escape sequence in the program version", edited(good, [](chunk_file& f) {
             // Major version 99 makes the refusal quote the program version, whose escape and
             // control bytes must each come out as '?': ESC, BEL and both bytes of the two-byte
             // sequence.
             f.major = 99;
             f.program_version = "\x1b]0;owned\x07\x1b[2J\xc2\x9b";
         }), "Kelvo ?]0;owned??[2J?? in format"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine as it is before this case is saved, so it can be compared with the machine
        // after the refused load.
        const std::vector<uint8_t> before = save_machine_state();
        const state_result loaded = load_machine_state(c.bytes, "bad.kst");
        EXPECT_FALSE(loaded.ok);
        // Every refusal names the file it was given, in quotes.
        EXPECT_NE(loaded.message.find("\"bad.kst\""), std::string::npos) << loaded.message;
        EXPECT_NE(loaded.message.find(c.reason), std::string::npos) << loaded.message;
        // Nothing a file says reaches the terminal raw, and no other file is described.
        EXPECT_TRUE(std::none_of(loaded.message.begin(), loaded.message.end(), [](char ch) {
            return ch == '\x1b' || ch == '\x07';
        })) << loaded.message;
        // The path stored in the DISK chunk may appear only by its last component, never as a
        // whole path.
        EXPECT_EQ(loaded.message.find("/etc"), std::string::npos) << loaded.message;
        // A fresh save that is byte for byte the same as `before` shows that the refused load left
        // every device untouched.
        EXPECT_TRUE(save_machine_state() == before) << "the machine changed";
    }
}

TEST_F(SaveStateTest, AStateIsRefusedInAMachineMadeOfOtherParts) {
    insert("demo.rom");
    run_frames(200);
    // `state` has no disk. `with_disk` names a file that is removed after the save.
    // `with_kept_disk` names a file that still exists but is not in the drive.
    const std::vector<uint8_t> state = save_machine_state();
    const std::filesystem::path missing_disk = dir.path() / "gone.dsk";
    std::filesystem::rename(write_disk(), missing_disk);
    insert_disk(missing_disk);
    const std::vector<uint8_t> with_disk = save_machine_state();
    std::filesystem::remove(missing_disk);
    // A state never reads the disk file it names, even when it is there unchanged.
    insert_disk(write_disk());
    const std::vector<uint8_t> with_kept_disk = save_machine_state();

    std::vector<uint8_t> other_rom(std::begin(main_rom), std::end(main_rom));
    // Inverting one byte of the main ROM image gives firmware whose content differs from the
    // machine's.
    other_rom[0x7FFF] ^= 0xFF;
    const std::filesystem::path other_rom_file = dir.write("other-main.rom", other_rom);

    const struct {
        const char* name;
        std::function<void()> make;
        const std::vector<uint8_t>& state;
        const char* reason;
    } cases[] = {
        // clang-format off
        {"no cartridge", [] {}, state, "no cartridge is inserted"},
        {"another cartridge", [&] { insert("keyecho.rom"); }, state, "\"keyecho.rom\""},
        {"the cartridge as another type", [&] {
             // demo.rom is loaded as an ASCII 8K mapper, so the state's cartridge record no longer
             // matches the cartridge's type.
             ASSERT_TRUE(load_cartridge_file(KELVO_Z80_DIR "/demo.rom", mapper_type::ascii8).ok);
         }, state, "as ASCII 8K"},
        {"other firmware", [&] {
             ASSERT_TRUE(load_firmware({other_rom_file.string(), ""}).ok);
             insert("demo.rom");
         }, state, "another main ROM"},
        {"its disk is gone", [&] { insert("demo.rom"); }, with_disk, "the disk \"gone.dsk\" (SHA-256"},
        {"its disk is not in the drive", [&] { insert("demo.rom"); }, with_kept_disk, "the disk \"pattern.dsk\" (SHA-256"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        c.make();
        // A few frames run before the load, so a refused load has a running machine to leave
        // alone.
        run_frames(3);
        const std::vector<uint8_t> before = save_machine_state();
        const state_result loaded = load_machine_state(c.state, "elsewhere.kst");
        EXPECT_FALSE(loaded.ok);
        EXPECT_NE(loaded.message.find(c.reason), std::string::npos) << loaded.message;
        EXPECT_TRUE(save_machine_state() == before) << "the machine changed";
    }
}

TEST_F(SaveStateTest, UnknownChunksAreSkippedAndAMissingChunkIsThatDevicesPowerOnState) {
    insert("demo.rom");
    run_frames(200);
    // Writing 8 to port A0h and then 0Fh to A1h sets a PSG register, so the PSG is no longer at
    // power-on and the reset caused by the missing chunk can be seen.
    port_out_table[0xA0](8);
    port_out_table[0xA1](0x0F);
    const std::vector<uint8_t> later = edited(save_machine_state(), [](chunk_file& f) {
        // A later minor version, an unknown 300-byte chunk and the PSG chunk removed are all
        // applied to the same file.
        f.minor = 7;  // a later minor version, with a chunk this one does not know
        f.chunks.push_back({{'Z', 'Z', 'Z', '9'}, std::vector<uint8_t>(300, 0xAA)});
        std::erase_if(f.chunks,
                      [](const chunk& c) { return std::string(c.name.data(), 4) == "PSG "; });
    });
    // RAM and the CPU as they were saved, to be compared after the load on a restarted machine.
    const std::vector<uint8_t> memory(std::begin(ram), std::end(ram));
    const CpuState cpu = cpu_state;
    restart();
    insert("demo.rom");
    const state_result loaded = load_machine_state(later, "later.kst");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    // With no PSG chunk, the PSG equals a default-constructed PsgState, its power-on state.
    EXPECT_EQ(psg, PsgState{});
    EXPECT_EQ(cpu_state, cpu);
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), ram));
}

TEST_F(SaveStateTest, StateFilesAreWrittenWholeOrNotAtAll) {
    insert("demo.rom");
    run_frames(200);
    const std::filesystem::path file = dir.path() / "slot.kst";
    ASSERT_TRUE(save_state_file(file).ok);
    const auto size = std::filesystem::file_size(file);
    // The whole state, RAM and VRAM included, must come to less than 100 KB.
    EXPECT_LT(size, 100u * 1024) << "a state stays small";
    // Saving into a folder that does not exist fails, and the message names that folder.
    const state_result failed = save_state_file(dir.path() / "no-such-folder" / "x.kst");
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.message.find("no-such-folder"), std::string::npos) << failed.message;
    // The folder holds only slot.kst, so the failed save left no partial or temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary left";

    // A state carries a mounted folder whole: it is as private as the user's umask makes files.
    for (const mode_t mask : {mode_t{077}, mode_t{027}, mode_t{022}}) {
        // The umask is set only around the save and restored before the check, so later files are
        // not affected.
        const mode_t before = umask(mask);
        const std::filesystem::path masked = dir.path() / "masked.kst";
        EXPECT_TRUE(save_state_file(masked).ok);
        umask(before);
        struct stat info {};
        ASSERT_EQ(stat(masked.c_str(), &info), 0);
        // The file's permissions are 0666 with the umask's bits cleared: mask 027 gives 0640, and
        // mask 077 gives 0600.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
        std::filesystem::remove(masked);
    }

    // /dev/zero is a device, not a regular file, so it is refused before any reading.
    const state_result fifo = load_state_file("/dev/zero");
    EXPECT_FALSE(fifo.ok);
    EXPECT_NE(fifo.message.find("not a regular file"), std::string::npos) << fifo.message;
    // The state saved earlier in this test still loads.
    EXPECT_TRUE(load_state_file(file).ok);
}

}  // namespace
