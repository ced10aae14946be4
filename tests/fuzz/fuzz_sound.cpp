// The PSG, the key click and the mixer under arbitrary register writes, reads and timing: ticks
// of any length in T-states, writes at any place (also before earlier ones and past the tick's
// end), any joystick pins. Every tick must give exactly 768 samples, and every register must
// read back within its width.
// Input: 1 byte of tick length (x 1000 T-states, 0 = the usual 59,520), then commands of four
// bytes: T-state (2 bytes, x 4), operation, value. Operations: 0 select, 1 write, 2 read, 3 PPI
// port C, 4 port 1 pins, 5 port 2 pins, 6 end of tick.
#include "fuzz_support.h"
#include "sound/sound.h"

namespace {

using namespace kelvo;
using kelvo_fuzz::require;

constexpr uint8_t register_mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

void end_tick(int64_t length) {
    end_sound_frame();
    require(kelvo_fuzz::fuzz_host().take_sound().size() == samples_per_frame,
            "a tick without exactly 768 samples");
    begin_sound_frame(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::fresh_machine();
    kelvo_fuzz::fuzz_host().record_sound = true;
    kelvo_fuzz::fuzz_host().take_sound();
    kelvo_fuzz::input_reader in(data, size);
    const uint8_t length_byte = in.byte();
    const int64_t length = length_byte ? int64_t{length_byte} * 1000 : 59520;
    begin_sound_frame(length);
    int ticks = 0;
    while (!in.empty() && ticks < 64) {
        const uint16_t at = in.word();
        const uint8_t op = in.byte() % 7;
        const uint8_t value = in.byte();
        sound_slice_end = int64_t{at} * 4;
        cpu_state.io_budget = 0;
        switch (op) {
            case 0: port_out_table[0xA0](value); break;
            case 1: port_out_table[0xA1](value); break;
            case 2: {
                const uint8_t r = port_in_table[0xA2]();
                if (psg.selected == 14) require((r & 0xC0) == 0xC0, "R14 lost its fixed bits");
                else
                    require((r & ~register_mask[psg.selected]) == 0,
                            "a register read back outside its width");
                break;
            }
            case 3: port_out_table[0xAA](value); break;
            case 4: joystick_pins[0] = value; break;
            case 5: joystick_pins[1] = value; break;
            default: end_tick(length); ++ticks;
        }
        require(sound_frame_position() >= 0.0 && sound_frame_position() <= 1.0,
                "a place outside the tick");
    }
    end_tick(length);
    for (unsigned reg = 0; reg < 16; ++reg)
        if (reg != 14)
            require((psg_register(reg) & ~register_mask[reg]) == 0,
                    "a register wider than its width");
    kelvo_fuzz::check_machine();
    kelvo_fuzz::fuzz_host().record_sound = false;
    return 0;
}
