// End to end: a cartridge of our own sets a tone, kelvo-run records it with --wav, and the file
// holds that pitch and exactly 768 samples per frame.
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sound_fixture.h"

namespace {

TEST(ToneWav, KelvoRunRecordsTheCartridgesTone) {
    const std::string wav = testing::TempDir() + "kelvo-tone-" + std::to_string(getpid()) + ".wav";
    const std::string command = std::string(KELVO_RUN_PATH) +
                                " --rom " KELVO_Z80_DIR "/tone.rom --frames 400 --wav " + wav +
                                " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(info.frames, 400 * 768);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    EXPECT_EQ(sf_read_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    std::remove(wav.c_str());

    // The cartridge starts after the firmware's logo (about 135 frames); measure the last two seconds.
    const size_t from = samples.size() - 2 * 48000;
    EXPECT_GT(kelvo_test::rms(samples, from), 2000);
    EXPECT_NEAR(kelvo_test::measured_frequency(samples, from), 440.4, 440.4 * 0.005);
}

}  // namespace
