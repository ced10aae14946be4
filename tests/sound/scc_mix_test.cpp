// A Konami SCC cartridge's sound reaches the machine's output beside the PSG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "sound/sound.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

int frame_peak() {
    begin_sound_frame(59520);
    end_sound_frame();
    const int16_t* samples = last_frame_samples();
    int peak = 0;
    for (int i = 0; i < 768; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    return peak;
}

// A Konami SCC cartridge in slot 1, seen in pages 1 and 2, on a machine just reset.
bool insert_scc_cartridge() {
    reset_machine_state();
    std::vector<uint8_t> image(131072, 0xEE);
    if (!load_cartridge_bytes(image.data(), image.size(), mapper_type::konami_scc).ok) return false;
    select_slots(0x55);
    return true;
}

// Shows the SCC and plays the channels of `enabled` as square waves at full volume, all at one
// period (about 440 Hz) and so in phase.
void play_scc_squares(uint8_t enabled) {
    write_byte(0x9000, 0x3F);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 32; ++i)
            write_byte(static_cast<uint16_t>(0x9800 + ch * 32 + i), i < 16 ? 0x7F : 0x80);
    for (int ch = 0; ch < 5; ++ch) {
        write_byte(static_cast<uint16_t>(0x9880 + 2 * ch), 0xFE);
        write_byte(static_cast<uint16_t>(0x988A + ch), 0x0F);
    }
    write_byte(0x988F, enabled);
}

TEST(SccMix, TonesReachTheOutputBesideThePsg) {
    HeadlessHost host{32};
    set_host(&host);
    ASSERT_TRUE(insert_scc_cartridge());
    for (int i = 0; i < 4; ++i) frame_peak();  // let the output settle
    EXPECT_LT(frame_peak(), 50) << "silent before the SCC plays";

    play_scc_squares(0x01);
    int one_channel = 0;
    for (int i = 0; i < 3; ++i) one_channel = frame_peak();
    EXPECT_GT(one_channel, 1000) << "one SCC channel is heard";

    // A PSG tone at full volume on channel A adds to it.
    port_out_table[0xA0](0);
    port_out_table[0xA1](0xFE);
    port_out_table[0xA0](7);
    port_out_table[0xA1](0xBE);
    port_out_table[0xA0](8);
    port_out_table[0xA1](0x0F);
    int both = 0;
    for (int i = 0; i < 3; ++i) both = frame_peak();
    EXPECT_GT(both, one_channel);
    EXPECT_LT(both, 32767) << "one channel of each chip leaves headroom";
    reset_machine_state();
    set_host(nullptr);
}

// Every channel of both chips at full volume, square waves in phase: far more than 16 bits
// hold. The output bends below full scale instead of flattening at it.
TEST(SccMix, AllChannelsAtFullBendInsteadOfClipping) {
    HeadlessHost host{32};
    set_host(&host);
    ASSERT_TRUE(insert_scc_cartridge());
    play_scc_squares(0x1F);
    // Tone A-C at one period, full volume, noise off.
    const uint8_t psg_writes[][2] = {{0, 0xFE}, {2, 0xFE}, {4, 0xFE}, {7, 0xB8},
                                     {8, 0x0F}, {9, 0x0F}, {10, 0x0F}};
    for (const auto& w : psg_writes) {
        port_out_table[0xA0](w[0]);
        port_out_table[0xA1](w[1]);
    }
    int peak = 0, at_rail = 0;
    for (int frame = 0; frame < 6; ++frame) {
        begin_sound_frame(59520);
        end_sound_frame();
        const int16_t* samples = last_frame_samples();
        for (int i = 0; i < 768; ++i) {
            const int size = std::abs(int{samples[i]});
            peak = std::max(peak, size);
            if (size >= 32767) ++at_rail;
        }
    }
    EXPECT_GT(peak, 30000) << "all channels together are loud";
    EXPECT_EQ(at_rail, 0) << "samples flattened at full scale";
    reset_machine_state();
    set_host(nullptr);
}

double marked_position = -1;

// The processor turns a channel on part way through a frame: the output is silent up to the
// sample where the write lands and sounds from that sample on. The program marks the moment
// right after its write on port 0x2E.
TEST(SccMix, AWriteIsHeardFromItsPlaceInTheFrame) {
    HeadlessHost host{32};
    set_host(&host);
    for (const uint16_t loops : {200, 900, 1700}) {
        ASSERT_TRUE(insert_scc_cartridge());
        power_on();
        select_slots(0x96);  // RAM at 0x0000-0x3FFF, the cartridge at 0x4000-0xBFFF
        // clang-format off
        const uint8_t program[] = {
            0x3E, 0x3F, 0x32, 0x00, 0x90,        // LD A,3Fh; LD (9000h),A: the SCC shown
            0x21, 0x00, 0x01, 0x11, 0x00, 0x98,  // LD HL,0100h; LD DE,9800h
            0x01, 0x20, 0x00, 0xED, 0xB0,        // LD BC,32; LDIR: channel 1's waveform
            0x3E, 0xFE, 0x32, 0x80, 0x98,        // period 0FEh
            0x3E, 0x0F, 0x32, 0x8A, 0x98,        // volume 15
            0x01, static_cast<uint8_t>(loops), static_cast<uint8_t>(loops >> 8),
            0x0B, 0x78, 0xB1, 0x20, 0xFB,        // DEC BC; LD A,B; OR C; JR NZ: a delay
            0x3E, 0x01, 0x32, 0x8F, 0x98,        // LD A,1; LD (988Fh),A: channel 1 on
            0xD3, 0x2E,                          // OUT (2Eh),A: the mark
            0x18, 0xFE,                          // JR $
        };
        // clang-format on
        std::copy(std::begin(program), std::end(program), ram);
        for (int i = 0; i < 32; ++i) ram[0x100 + i] = i < 16 ? 0x7F : 0x80;
        port_out_table[0x2E] = [](uint8_t) { marked_position = sound_frame_position(); };
        marked_position = -1;
        draw_frames = false;
        uint64_t z80 = 0, vdp = 0, border = 0;
        run_frame(z80, vdp, border);
        ASSERT_GT(marked_position, 0.0) << loops;
        ASSERT_LT(marked_position, 1.0) << loops;

        // The write began 14 T-states (LD (nn),A) before the mark.
        const double frame = 480.0 * cpu_state.slice_length;
        const int onset = static_cast<int>((marked_position * frame - 14) * 768 / frame);
        const int16_t* samples = last_frame_samples();
        int early = 0, silent_after = 0;
        for (int i = 0; i < onset; ++i) early += samples[i] != 0;
        for (int i = onset; i < 768; ++i) silent_after += samples[i] == 0;
        EXPECT_EQ(early, 0) << loops << " loops: heard before sample " << onset;
        EXPECT_EQ(silent_after, 0) << loops << " loops: silent after sample " << onset;
    }
    draw_frames = true;
    reset_machine_state();
    set_host(nullptr);
}

}  // namespace
}  // namespace kelvo
