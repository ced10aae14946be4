// kelvo-run as a test runner, through the real executable with C-BIOS: each check's pass and
// fail paths and the exit statuses, the JSON report read back, the raw screenshot against the
// full one, drawing only the pictures in use, and the debug output ports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../pipe_rescue.h"
#include "host/host.h"
#include "machine/machine.h"
#include "run_kelvo.h"
#include "video/video.h"

namespace fs = std::filesystem;
using kelvo::testing::check_case;
using kelvo::testing::expect_runs;
using kelvo::testing::run;
using kelvo::testing::run_result;

namespace {

// Cartridge paths fixed at build time; debugout.rom sets registers and debug port text, then
// writes 1 to 0xC000.
const std::string demo = KELVO_Z80_DIR "/demo.rom";
const std::string debugout = KELVO_Z80_DIR "/debugout.rom";

// The whole file as bytes, for comparing pictures byte for byte and parsing reports; a file that
// cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// All tests of the suite share one scratch folder; each test makes the reference files it needs
// itself.
class RunnerChecks : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    static void SetUpTestSuite() {
        dir = fs::path(testing::TempDir()) / ("kelvo-runner-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static std::string at(const std::string& name) { return (dir / name).string(); }
    static fs::path dir;
};
// The static member needs this definition outside the class.
fs::path RunnerChecks::dir;

// Exit statuses seen across the tables: 0 passed, 1 a check failed, 3 an --until condition was not
// met in time.
TEST_F(RunnerChecks, EachCheckPassesAndFailsWithItsExitStatus) {
    // The trailing space lets each case append its own options.
    const std::string demo150 = "--rom " + demo + " --frames 150 ";
    // Runs debugout.rom to the frame where it writes 1 to 0xC000, by which point it has set the
    // registers the cases check.
    const std::string registers = "--rom " + debugout + " --frames 400 --until-memory 0xC000=1 ";
    // The demo writes 2 to 0xC051 at frame 140: so a 100-frame limit times out, a 600-frame limit
    // ends at 140, and a check at frame 200 cannot be made. A failed check gives 1 even when the
    // until condition also times out.
    const check_case cases[] = {
        // clang-format off
        {"memory holds", demo150 + "--expect-memory end:0xC051=2", 0, "frames 150,"},
        {"memory differs", demo150 + "--expect-memory 150:0xC051=3",
         1, "FAILED --expect-memory 150:0xC051=3 at frame 150: expected 03, found 02"},
        {"memory, several bytes", demo150 + "--expect-memory end:0xC050=0x10,2", 1, "expected 10 02, found 0A 02"},
        {"VRAM holds the title", demo150 + "--expect-vram '150:0x1923=\"KELVO\",0x20,0x20'", 0, "frames 150,"},
        {"VRAM differs", demo150 + "--expect-vram '150:0x1923=\"KELVIN\"'", 1, "expected 4B 45 4C 56 49 4E, found 4B 45 4C 56 4F 20"},
        {"VRAM before the title is drawn", demo150 + "--expect-vram 10:0x1923=0x4B", 1, "at frame 10: expected 4B, found"},
        {"16-bit registers", registers + "--expect-register end:IX=0x1234 --expect-register end:iy=43981 "
                                         "--expect-register end:DE=0xBEEF --expect-register \"end:HL'=0x7777\" "
                                         "--expect-register end:BC=0",
         0, "frames"},
        {"8-bit registers", registers + "--expect-register end:A=1 --expect-register end:I=0x5A "
                                        "--expect-register end:IXL=0x34 --expect-register end:IYH=0xAB --expect-register end:E=0xEF",
         0, "frames"},
        {"register differs", registers + "--expect-register end:IX=0x1235", 1, "expected 1235, found 1234"},
        {"8-bit register differs", registers + "--expect-register end:D=0", 1, "expected 00, found BE"},
        {"until met ends the run early", "--rom " + demo + " --frames 600 --until-memory 0xC051=2", 0, "frames 140,"},
        {"until not met in time", "--rom " + demo + " --frames 100 --until-memory 0xC051=2", 3,
         "TIMEOUT --until-memory 0xC051=2: not met in 100 frames"},
        {"a failed check wins over a timeout", "--rom " + demo + " --frames 100 --until-memory 0xC051=2 --expect-memory end:0=1",
         1, "FAILED"},
        {"a check after the until stop is not made", "--rom " + demo + " --frames 300 --until-memory 0xC051=2 --expect-memory 200:0xC051=2",
         1, "not made, the run ended after frame 140"},
        {"a check at frame 0 sees the machine before the first frame", demo150 + "--expect-register 0:PC=0", 0, "frames 150,"},
        // clang-format on
    };
    // Each case is a separate run of the executable.
    expect_runs(cases);
}

// Every case here is a bad command line, which must give 2.
TEST_F(RunnerChecks, BadCommandLinesExitWithTwo) {
    const std::string base = "--rom " + demo + " --frames 10 ";
    // Makes a real picture first, so the frame-0 screenshot case fails for its frame and not for a
    // missing file.
    ASSERT_EQ(run(base + "--screenshot " + at("full.png")).status, 0);
    const check_case cases[] = {
        // clang-format off
        {"frame after the last", base + "--expect-memory 11:0=0", 2, "comes after the last (--frames 10)"},
        {"no frame", base + "--expect-memory 0xC000=1", 2, "--expect-memory wants FRAME:ADDR=BYTE"},
        {"bad byte", base + "--expect-memory 1:0xC000=0x100", 2, "wants FRAME:ADDR=BYTE"},
        {"open quote", base + "--expect-vram '1:0=\"AB'", 2, "wants FRAME:ADDR=BYTE"},
        {"VRAM address", base + "--expect-vram 1:0x4000=0", 2, "ADDR below 0x4000"},
        {"VRAM bytes past the end", base + "--expect-vram 1:0x3FFF=1,2", 2, "end at 0x3FFF"},
        {"unknown register", base + "--expect-register 1:Q=0", 2, "unknown register 'Q'"},
        {"8-bit value too large", base + "--expect-register 1:A=256", 2, "0-255 for an 8-bit register"},
        {"screenshot before any frame", base + "--expect-screenshot 0:" + at("full.png"), 2, "a FRAME of 1 or more"},
        {"tolerance too large", base + "--tolerance 256", 2, "--tolerance wants"},
        {"until without bytes", base + "--until-memory 0xC000", 2, "--until-memory wants"},
        {"debug file without the ports", base + "--debug-out " + at("d.txt"), 2, "--debug-out needs --debug-port"},
        {"border switch alone", base + "--raw-border", 2, "--raw-border needs --screenshot-raw"},
        {"a value missing", base + "--report", 2, "--report needs a value"},
        // An empty file name names nothing; ignored, the run would pass without what was asked.
        {"a word with a line break", base + "'--a\nb'", 2, "kelvo-run: unknown argument '--a?b'\n"},
        {"an empty cartridge", "--rom '' --frames 10", 2, "--rom needs a file name"},
        {"an empty state", base + "--load-state ''", 2, "--load-state needs a value"},
        {"an empty recording", base + "--replay ''", 2, "--replay needs a value"},
        {"two cartridges", base + "--rom " + demo, 2, "is given already"},
        {"a screenshot of no frame", "--rom " + demo + " --frames 0 --screenshot " + at("none.png"), 2, "a run of 0 frames draws no picture"},
        {"keys after the last frame", base + "--press 10:SPACE:1", 2, "--press: frame 10 comes after the last (--frames 10)"},
        {"typing after the last frame", base + "--type 12:A", 2, "--type: frame 12 comes after the last (--frames 10)"},
        {"a character the MSX has no key for", base + "--type '1:x\xe2\x82\xac'", 2, "the MSX cannot type '\xe2\x82\xac'"},
        // clang-format on
    };
    // A run that reached the machine prints its T-states summary, so a case whose output holds
    // "T-states" ran the machine although its command line was refused.
    const std::vector<run_result> results = expect_runs(cases);
    for (size_t k = 0; k < results.size(); ++k)
        EXPECT_EQ(results[k].output.find("T-states"), std::string::npos)
            << cases[k].name << ": the machine ran";
}

// Every case here names a file that cannot be read or written, which must give 4.
TEST_F(RunnerChecks, FilesThatCannotBeLoadedOrWrittenExitWithFour) {
    const std::string base = "--rom " + demo + " --frames 10 ";
    // The full screenshot is 592 x 480 pixels, twice the bordered raw size of 296 x 240 in each
    // direction, so comparing a frame with it fails on size.
    ASSERT_EQ(run(base + "--screenshot " + at("full.png")).status, 0);
    // Runs debugout.rom to the point where its port text has been written, so the debug output has
    // something to write.
    const std::string debug = "--rom " + debugout + " --frames 400 --until-memory 0xC000=1 ";
    // mkfifo fails if the name already exists, so a leftover file is removed first.
    fs::remove(at("pipe.png"));
    ASSERT_EQ(mkfifo(at("pipe.png").c_str(), 0600), 0);
    // Made after the fifo exists, with its path; its finish() is checked once all cases have run.
    kelvo::testing::pipe_rescue rescue(at("pipe.png"));
    const check_case cases[] = {
        // clang-format off
        {"a cartridge that is not there", "--rom " + at("missing.rom"), 4, "missing.rom"},
        {"a state that is not there", base + "--load-state " + at("missing.kst"), 4, "missing.kst"},
        {"a picture that is not there", base + "--expect-screenshot 5:" + at("missing.png"), 4, "missing.png"},
        {"a picture of the wrong size", base + "--expect-screenshot 5:" + at("full.png"), 4, "592 x 480 pixels"},
        {"a picture that is a named pipe", base + "--expect-screenshot 5:" + at("pipe.png"), 4, "it is a named pipe"},
        {"a screenshot on a full disk", base + "--screenshot /dev/full", 4, "Cannot write /dev/full: No space left on device"},
        {"a raw screenshot on a full disk", base + "--screenshot-raw /dev/full", 4, "Cannot write /dev/full: No space left on device"},
        {"debug output on a full disk", debug + "--debug-port --debug-out /dev/full", 4, "Cannot write /dev/full: No space left on device"},
        {"a report in no folder", base + "--report " + at("nowhere/r.json"), 4, "nowhere/r.json: No such file or directory"},
        {"a report on a full disk", base + "--report /dev/full", 4, "Cannot write /dev/full: No space left on device"},
        // clang-format on
    };
    expect_runs(cases);
    // A true finish() is reported as kelvo-run having blocked on the named pipe.
    EXPECT_FALSE(rescue.finish()) << "kelvo-run blocked on the named pipe";
}

// game.bas and Game.bas get the same MSX-DOS name, so the second is left out; the link points
// outside the mounted folder and is left out too; the run still exits with 0.
TEST_F(RunnerChecks, AMountedFolderTellsWhichFilesItLeftOut) {
    const fs::path folder = dir / "mounted";
    const fs::path outside = dir / "private.txt";
    fs::create_directories(folder);
    std::ofstream(folder / "game.bas") << "10 PRINT";
    std::ofstream(folder / "Game.bas") << "20 END";
    std::ofstream(outside) << "secret";
    fs::create_symlink(outside, folder / "link.txt");
    const run_result r = run("--disk " + folder.string() + " --frames 1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("kelvo-run: These files have the same MSX-DOS name as another file and "
                            "were left out:\nGame.bas"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("outside the folder and were left out:\nlink.txt"), std::string::npos)
        << r.output;

    // Beyond the disk: the warning names the folder and the limit.
    const fs::path crowded = dir / "crowded";
    fs::create_directories(crowded);
    // 113 files, one more than the 112 a disk holds, so the mount fails with status 4.
    for (int i = 0; i < 113; ++i) std::ofstream(crowded / ("f" + std::to_string(i))) << i;
    const run_result full = run("--disk " + crowded.string() + " --frames 1");
    EXPECT_EQ(full.status, 4) << full.output;
    EXPECT_NE(full.output.find("Directory has too many files.\n\"" + crowded.string() +
                               "\" holds more than the 112 files a disk holds."),
              std::string::npos)
        << full.output;
}

// A 2-frame recording is made once and then copied with its END chunk edited to claim other frame
// counts.
TEST_F(RunnerChecks, ALongReplayWarnsAndAnImpossibleOneIsRefused) {
    const std::string recording = at("short.kir");
    ASSERT_EQ(run("--rom " + demo + " --frames 2 --record " + recording).status, 0);
    // Returns the path of a copy whose END chunk data is replaced by the frame count given; the
    // other chunks stay as read.
    auto claiming = [&](uint32_t frames) {
        const std::string bytes = read_file(recording);
        kelvo::chunk_file file;
        std::string error;
        EXPECT_TRUE(
            kelvo::read_chunk_file({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                   "KELVOREC", kelvo::recording_format_major, file, error))
            << error;
        for (kelvo::chunk& part : file.chunks) {
            // Chunk names are 4 bytes, so "END " carries a trailing space.
            if (std::string(part.name.data(), 4) != "END ") continue;
            kelvo::chunk_writer end;
            end.put(frames);
            part.data = end.data;
        }
        // The edited chunks are written back under the same KELVOREC header that read_chunk_file
        // checked.
        const std::vector<uint8_t> edited = kelvo::write_chunk_file("KELVOREC", file);
        const std::string path = at("claims-" + std::to_string(frames) + ".kir");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(edited.data()),
                   static_cast<std::streamsize>(edited.size()));
        return path;
    };
    // The run ends at once: the firmware's first byte is there before the first frame.
    const run_result hours =
        run("--rom " + demo + " --until-memory 0x0000=0xF3 --replay " + claiming(300000));
    EXPECT_EQ(hours.status, 0) << hours.output;
    EXPECT_NE(hours.output.find("runs 300000 frames, more than an hour of machine time"),
              std::string::npos)
        << hours.output;
    // With --frames given, the run's length is set, so the claimed count draws no warning.
    const run_result given = run("--rom " + demo + " --frames 1 --replay " + claiming(300000));
    EXPECT_EQ(given.output.find("more than an hour"), std::string::npos) << given.output;

    // 100000001 is one above the 100000000 limit, so the replay is refused with status 4.
    const run_result impossible = run("--rom " + demo + " --replay " + claiming(100'000'001));
    EXPECT_EQ(impossible.status, 4) << impossible.output;
    EXPECT_NE(impossible.output.find("it claims 100000001 frames, more than 100000000"),
              std::string::npos)
        << impossible.output;
}

// The references are raw screenshots of frame 150, one without and one with the border;
// --expect-screenshot accepts either.
TEST_F(RunnerChecks, ScreenshotsCompareRawPicturesWithinTheTolerance) {
    const std::string run150 = "--rom " + demo + " --frames 150 ";
    ASSERT_EQ(run(run150 + "--screenshot-raw " + at("ref.png")).status, 0);
    ASSERT_EQ(run(run150 + "--screenshot-raw " + at("ref-border.png") + " --raw-border").status, 0);
    kelvo::rgb_picture picture;
    std::string error;
    ASSERT_TRUE(kelvo::read_png_file(at("ref.png"), picture, error)) << error;
    // One pixel 3 steps off in red, another wholly different.
    picture.pixels[0] = static_cast<uint8_t>(picture.pixels[0] ^ 3);
    // Byte offset of red at x 128, y 100 in a 256-pixel-wide RGB picture: (100 * 256 + 128) * 3 =
    // 77184.
    const size_t far = (100 * 256 + 128) * 3;
    picture.pixels[far] = static_cast<uint8_t>(~picture.pixels[far]);
    ASSERT_TRUE(kelvo::write_png_file(at("changed.png"), picture, error)) << error;

    // The tolerance reads as CHANNEL:PIXELS: "3" covers only the pixel off by at most 3 and one
    // pixel still differs; "0:2" lets both differing pixels pass; "3:1" covers one with the
    // channel limit and the other with the count of 1.
    const check_case cases[] = {
        // clang-format off
        {"the same frame", run150 + "--expect-screenshot 150:" + at("ref.png"), 0, "frames 150,"},
        {"at the end", "--rom " + demo + " --frames 150 --expect-screenshot end:" + at("ref.png"), 0, "frames 150,"},
        {"with the border", run150 + "--expect-screenshot 150:" + at("ref-border.png"), 0, "frames 150,"},
        {"mid-run, with frames after it", "--rom " + demo + " --frames 200 --expect-screenshot 150:" + at("ref.png"), 0, "frames 200,"},
        {"sprites moved since", run150 + "--expect-screenshot 149:" + at("ref.png"), 1, "pixels differ; first at x "},
        {"two pixels changed", run150 + "--expect-screenshot 150:" + at("changed.png"), 1,
         "found 2 pixels differ; first at x 0, y 0: expected #"},
        {"channel tolerance covers one", run150 + "--tolerance 3 --expect-screenshot 150:" + at("changed.png"), 1,
         "found 1 pixels differ; first at x 128, y 100"},
        {"pixel tolerance covers both", run150 + "--tolerance 0:2 --expect-screenshot 150:" + at("changed.png"), 0, "frames 150,"},
        {"both tolerances", run150 + "--tolerance 3:1 --expect-screenshot 150:" + at("changed.png"), 0, "frames 150,"},
        // clang-format on
    };
    expect_runs(cases);
}

// --slow gives a full screenshot that can be sampled against both raw forms.
TEST_F(RunnerChecks, RawScreenshotIsTheSurfaceByMsxPixels) {
    // --slow leaves out the TV border and the scanline effect: the surface's even rows show each
    // MSX pixel twice, in the plain palette.
    const std::string run =
        "--rom " + demo + " --frames 150 --slow --screenshot " + at("surface.png");
    // ::run reaches the namespace-scope function, since the local string named run hides it.
    ASSERT_EQ(::run(run + " --screenshot-raw " + at("raw.png")).status, 0);
    ASSERT_EQ(::run(run + " --screenshot-raw " + at("raw-border.png") + " --raw-border").status, 0);
    kelvo::rgb_picture surface, raw, bordered;
    std::string error;
    ASSERT_TRUE(kelvo::read_png_file(at("surface.png"), surface, error)) << error;
    ASSERT_TRUE(kelvo::read_png_file(at("raw.png"), raw, error)) << error;
    ASSERT_TRUE(kelvo::read_png_file(at("raw-border.png"), bordered, error)) << error;
    ASSERT_EQ(raw.width, 256);
    ASSERT_EQ(raw.height, 192);
    ASSERT_EQ(bordered.width, 296);
    ASSERT_EQ(bordered.height, 240);
    // Packs a pixel's three bytes into 0xRRGGBB so pixels compare as single ints.
    auto pixel = [](const kelvo::rgb_picture& p, int x, int y) {
        const uint8_t* c = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
        return (c[0] << 16) | (c[1] << 8) | c[2];
    };
    int raw_off = 0, border_off = 0, not_palette = 0;
    // Walks the bordered picture's 296 x 240 pixels and samples the surface at (2x, 2y). The raw
    // picture lies inside with 20 columns and 24 rows of border on each side: 296 - 256 = 40 and
    // 240 - 192 = 48.
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 296; ++x) {
            const int want = pixel(surface, 2 * x, 2 * y);
            border_off += pixel(bordered, x, y) != want;
            if (x >= 20 && x < 276 && y >= 24 && y < 216)
                raw_off += pixel(raw, x - 20, y - 24) != want;
            bool known = false;
            // Colours 1 to 15 are the ones tried; any sampled pixel matching none of them counts
            // as not in the palette.
            for (int i = 1; i < 16; ++i) {
                const kelvo::rgb_colour c = kelvo::msx_colour(i);
                known = known || want == ((c.r << 16) | (c.g << 8) | c.b);
            }
            not_palette += !known;
        }
    }
    EXPECT_EQ(raw_off, 0);
    EXPECT_EQ(border_off, 0);
    EXPECT_EQ(not_palette, 0);
    // The demo's border is its backdrop, dark blue (colour 4).
    const kelvo::rgb_colour blue = kelvo::msx_colour(4);
    // The top-left corner lies in the border, so it must be the backdrop colour.
    EXPECT_EQ(pixel(bordered, 0, 0), (blue.r << 16) | (blue.g << 8) | blue.b);
}

// Keys and typing make the compared frames depend on input.
TEST_F(RunnerChecks, DrawingOnlyUsedPicturesGivesTheSamePictures) {
    // The same end picture with every frame drawn, with only the last drawn, and at the frame an
    // --until condition stops the run (where every frame might have been the last).
    const std::string base = "--rom " + demo + " --press 60:SPACE:5 --type 150:HI ";
    ASSERT_EQ(run(base + "--frames 300 --render-all --screenshot " + at("all.png")).status, 0);
    ASSERT_EQ(run(base + "--frames 300 --screenshot " + at("last.png") + " --screenshot-raw " +
                  at("last-raw.png"))
                  .status,
              0);
    // Byte-for-byte equal PNG files, with every frame drawn and with only the last one drawn.
    EXPECT_EQ(read_file(dir / "all.png"), read_file(dir / "last.png"));

    // The until run stops at frame 140, so its picture must equal that of a plain 140-frame run.
    ASSERT_EQ(run("--rom " + demo + " --frames 140 --screenshot " + at("140.png")).status, 0);
    const run_result until = run(
        "--rom " + demo + " --frames 600 --until-memory 0xC051=2 --screenshot " + at("until.png"));
    ASSERT_EQ(until.status, 0) << until.output;
    ASSERT_NE(until.output.find("frames 140,"), std::string::npos) << until.output;
    EXPECT_EQ(read_file(dir / "140.png"), read_file(dir / "until.png"));
}

// Each timing sets the T-states and seconds of a frame; 50 frames must give 50 times each, the
// seconds exactly.
TEST_F(RunnerChecks, TheReportCountsTimeInTheFramesOfTheTimingRun) {
    const struct {
        const char* timing;
        double frame_tstates, frame_seconds;
    } cases[] = {{"spec", 59520, 0.016},
                 {"ntsc", 59736, 59736.0 / 3579545},
                 {"pal", 71364, 71364.0 / 3579545}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timing);
        const std::string report = at(std::string(c.timing) + ".json");
        const run_result r =
            run("--rom " + demo + " --frames 50 --timing " + c.timing + " --report " + report);
        ASSERT_EQ(r.status, 0) << r.output;
        const nlohmann::json json = nlohmann::json::parse(read_file(report));
        EXPECT_DOUBLE_EQ(json["emulated_seconds"].get<double>(), 50 * c.frame_seconds);
        // The T-states run, within the longest instruction of the frame granted last.
        EXPECT_NEAR(json["tstates"].get<double>(), 50 * c.frame_tstates, 30);
    }
}

// The demo meets the until condition at frame 140 of 300, so the report holds 140 frames and three
// checks, each with a different result.
TEST_F(RunnerChecks, ReportHoldsTheChecksResultsAndFigures) {
    const std::string report = at("report.json");
    const run_result r = run("--rom " + demo +
                             " --frames 300 --until-memory 0xC051=2 "
                             "--expect-vram '140:0x1923=\"KELVO\\ \"' --expect-memory end:0xC051=2 "
                             "--expect-register 200:PC=0 --report " +
                             report);
    // Status 1 because the VRAM check fails.
    ASSERT_EQ(r.status, 1) << r.output;
    const nlohmann::json json = nlohmann::json::parse(read_file(report));
    EXPECT_EQ(json["status"], 1);
    EXPECT_EQ(json["result"], "failed");
    EXPECT_EQ(json["frames"], 140);
    // 140 frames at the default 0.016 s each is 2.24 s of machine time.
    EXPECT_DOUBLE_EQ(json["emulated_seconds"].get<double>(), 140 * 0.016);
    EXPECT_GT(json["tstates"].get<uint64_t>(), 140u * 59000);
    EXPECT_GT(json["wall_seconds"].get<double>(), 0);
    // speed is machine time over wall time.
    EXPECT_NEAR(json["speed"].get<double>(), 140 * 0.016 / json["wall_seconds"].get<double>(),
                1e-6);
    EXPECT_EQ(json["until"]["met"], true);
    EXPECT_EQ(json["until"]["frame"], 140);
    EXPECT_EQ(json["until"]["limit"], 300);

    const auto& checks = json["checks"];
    ASSERT_EQ(checks.size(), 3u);
    // The quote and backslash of the argument come back as written.
    EXPECT_EQ(checks[0]["argument"], "140:0x1923=\"KELVO\\ \"");
    EXPECT_EQ(checks[0]["option"], "--expect-vram");
    EXPECT_EQ(checks[0]["result"], "failed");
    EXPECT_EQ(checks[0]["expected"], "4B 45 4C 56 4F 5C 20");
    EXPECT_EQ(checks[0]["found"], "4B 45 4C 56 4F 20 20");
    // The end check is made at frame 140, where the until condition stopped the run.
    EXPECT_EQ(checks[1]["frame"], "end");
    EXPECT_EQ(checks[1]["made_at_frame"], 140);
    EXPECT_EQ(checks[1]["result"], "passed");
    // Frame 200 was never reached, so that check has no found value.
    EXPECT_EQ(checks[2]["result"], "not made");
    EXPECT_FALSE(checks[2].contains("found"));

    // A run that passes says so.
    ASSERT_EQ(run("--rom " + demo + " --frames 20 --report " + report).status, 0);
    const nlohmann::json passed = nlohmann::json::parse(read_file(report));
    EXPECT_EQ(passed["result"], "passed");
    EXPECT_TRUE(passed["checks"].empty());
    EXPECT_FALSE(passed.contains("until"));
}

// The expect-memory check holds in every run: reads of the debug ports keep giving 0xFF whether
// the ports are on or off.
TEST_F(RunnerChecks, DebugPortsPrintOnlyWhenEnabled) {
    const std::string base =
        "--rom " + debugout +
        " --frames 400 --until-memory 0xC000=1 --expect-memory end:0xC001=0xFF,0xFF ";
    // The port text ends in an open line, "01 AB " with no newline.
    const std::string text = "0x41 0b01000001 65 A\nHI\n01 AB ";

    const run_result on = run(base + "--debug-port");
    EXPECT_EQ(on.status, 0) << on.output;
    // The open line is ended before the run's own last line.
    EXPECT_NE(on.output.find(text + "\nframes "), std::string::npos) << on.output;

    const run_result to_file = run(base + "--debug-port --debug-out " + at("debug.txt"));
    EXPECT_EQ(to_file.status, 0) << to_file.output;
    // In the file the text is written exactly, with no newline added after the open line, and none
    // of it goes to the run's output.
    EXPECT_EQ(read_file(dir / "debug.txt"), text);
    EXPECT_EQ(to_file.output.find("0x41"), std::string::npos) << to_file.output;

    // Off, the program runs as before (reads still give 0xFF) and prints nothing.
    const run_result off = run(base);
    EXPECT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(off.output.find("0x41"), std::string::npos) << off.output;
    EXPECT_EQ(off.output.find("HI"), std::string::npos) << off.output;
}

// The README command is copied out, run and then run again with one change, so the page and the
// tool must agree.
TEST_F(RunnerChecks, ReadmeExampleWorksAsWritten) {
    // The worked example of the README's kelvo-run section, run from a scratch folder with the
    // build tree's paths.
    const std::string readme = read_file(fs::path(KELVO_SOURCE_DIR) / "README.md");
    const size_t section = readme.find("## Testing an MSX program with kelvo-run");
    ASSERT_NE(section, std::string::npos);
    // The README command is an indented code block line; the first one after the section heading
    // is taken.
    const std::string prefix = "    build/normal/tools/kelvo-run/kelvo-run ";
    size_t at = readme.find(prefix, section);
    ASSERT_NE(at, std::string::npos);
    std::string command;
    // Joins lines ending in a backslash, dropping the backslash and keeping the next line's
    // indent, until a line without one ends the command.
    while (true) {
        const size_t end = readme.find('\n', at);
        std::string line = readme.substr(at, end - at);
        const bool more = !line.empty() && line.back() == '\\';
        if (more) line.pop_back();
        command += line;
        if (!more) break;
        at = end + 1;
    }
    const std::string build = std::string(KELVO_BINARY_DIR) + "/";
    // "build/normal/" is 13 characters; p moves past the inserted text so the new path is not
    // searched again.
    for (size_t p = 0; (p = command.find("build/normal/", p)) != std::string::npos;
         p += build.size())
        command.replace(p, 13, build);
    const fs::path work = dir / "readme";
    fs::create_directories(work);
    // Run from a scratch folder, so relative outputs such as demo.json and demo.png land there.
    const std::string shell = "cd '" + work.string() + "' && " + command + " > out.txt 2>&1";
    EXPECT_EQ(std::system(shell.c_str()), 0) << shell << "\n" << read_file(work / "out.txt");
    EXPECT_NE(read_file(work / "out.txt")
                  .find("cartridge demo.rom (Plain, 16 KB)\nframes 300, T-states "),
              std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(read_file(work / "demo.json"))["result"], "passed");
    EXPECT_TRUE(fs::exists(work / "demo.png"));

    // The failing variant the README quotes.
    const size_t kelvo = command.find("\"KELVO  MSX1 DEMO CARTRIDGE\"");
    ASSERT_NE(kelvo, std::string::npos);
    command.replace(kelvo, 28, "\"KELVIN\"");
    const std::string failing = "cd '" + work.string() + "' && " + command + " > failed.txt 2>&1";
    // std::system gives a wait status, so the exit code is taken out with WIFEXITED and
    // WEXITSTATUS.
    const int status = std::system(failing.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << failing;
    EXPECT_NE(
        read_file(work / "failed.txt")
            .find(
                "FAILED --expect-vram 150:0x1923=\"KELVIN\" at frame 150: expected 4B 45 4C 56 49 4E, "
                "found 4B 45 4C 56 4F 20\n"),
        std::string::npos)
        << read_file(work / "failed.txt");
}

}  // namespace

namespace {

// The key cartridge's backdrop at the top of the picture, in the last frame's raw screenshot.
std::vector<uint8_t> top_backdrop(const std::string& arguments, const std::string& shot) {
    // The border is kept, so the backdrop shows at the top of the picture.
    const run_result r = run(arguments + " --screenshot-raw " + shot + " --raw-border");
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.output;
    kelvo::rgb_picture picture;
    std::string error;
    // On a read failure the failure is recorded and an empty vector is returned, which compares
    // unequal to any colour.
    if (!kelvo::read_png_file(shot, picture, error)) {
        ADD_FAILURE() << arguments << ": " << error;
        return {};
    }
    // Byte offset of column 5 in row shown_picture_top of an RGB picture; the three bytes there
    // are returned.
    const size_t at = (static_cast<size_t>(kelvo::shown_picture_top) * picture.width + 5) * 3;
    return {picture.pixels.begin() + at, picture.pixels.begin() + at + 3};
}

}  // namespace

// --run-ahead N: the screenshot of a frame shows what the machine N frames further shows, so
// the first screenshot with the key held comes N frames sooner.
TEST_F(RunnerChecks, RunAheadShowsAKeyThatManyFramesSooner) {
    // SPACE is held from frame 250 for 30 frames.
    const std::string cartridge = "--rom " KELVO_Z80_DIR "/key_flash.rom --press 250:SPACE:30";
    // Both runs write the same file, so each result is read before the next run replaces it.
    const std::vector<uint8_t> idle = top_backdrop(cartridge + " --frames 251", at("ahead.png"));
    const std::vector<uint8_t> held = top_backdrop(cartridge + " --frames 270", at("ahead.png"));
    ASSERT_NE(idle, held) << "the cartridge shows no key";
    int first_without = 0;
    // For each run-ahead, the first frame count from 251 whose last picture shows the key; with
    // run-ahead N it must come N frames before the count found without it.
    for (const int ahead : {0, 1, 2}) {
        int first = 0;
        for (int frames = 251; frames <= 257 && first == 0; ++frames) {
            const std::string arguments = cartridge + " --frames " + std::to_string(frames) +
                                          " --run-ahead " + std::to_string(ahead);
            if (top_backdrop(arguments, at("ahead.png")) == held) first = frames;
        }
        ASSERT_NE(first, 0) << "run-ahead " << ahead << ": the key never showed";
        if (ahead == 0) first_without = first;
        EXPECT_EQ(first, first_without - ahead) << "run-ahead " << ahead;
    }
    // A run-ahead of 3 is refused as a bad command line.
    EXPECT_EQ(run(cartridge + " --run-ahead 3").status, 2);

    // The frames ahead are run again by the machine: what they write to the debug ports is
    // said once, by the machine's own frames.
    const run_result ports =
        run("--rom " + debugout +
            " --frames 400 --until-memory 0xC000=1 --render-all --run-ahead 2 --debug-port "
            "--debug-out " +
            at("ahead.txt"));
    EXPECT_EQ(ports.status, 0) << ports.output;
    // The file holds the port text once, as in the run without run-ahead.
    EXPECT_EQ(read_file(dir / "ahead.txt"), "0x41 0b01000001 65 A\nHI\n01 AB ");
}
