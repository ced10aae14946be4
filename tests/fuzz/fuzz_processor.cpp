// The processor on arbitrary 64 KB memory images and port answers, run for whole frames with
// breakpoints and the frame interrupt in every interrupt mode. Nothing may read or write outside
// the machine's buffers, whatever the program does.
// Input: 2 bytes of set-up (interrupt mode and enable, slot register), 2 bytes of breakpoint,
// 16 bytes of port answers, then memory from 0x0000 (the rest is zero).
#include <cstring>

#include "fuzz_support.h"
#include "memory/memory.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

uint8_t answers[16];
uint8_t next_answer = 0;

uint8_t fuzz_port_in() { return kelvo::io_byte = answers[next_answer++ & 15]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::fresh_machine();
    kelvo_fuzz::input_reader in(data, size);
    const uint8_t setup = in.byte();
    const uint8_t slots = in.byte();
    const uint16_t breakpoint = in.word();
    for (uint8_t& a : answers) a = in.byte();
    // Unwired inputs answer from the input instead of 0xFF, so programs see varied devices.
    for (int port = 0; port < 256; ++port)
        if (kelvo::port_in_table[port] == kelvo::unwired_in) kelvo::port_in_table[port] = fuzz_port_in;

    // Flat RAM in slot 0 so the program is seen from 0x0000, with the real slot map reachable.
    for (int p = 0; p < 8; ++p) kelvo::slot_table[0][p] = {kelvo::ram + p * 8192, 0};
    std::memset(kelvo::ram, 0, sizeof(kelvo::ram));
    std::memcpy(kelvo::ram, in.rest(), std::min(in.rest_size(), sizeof(kelvo::ram)));
    kelvo::select_slots(slots & 0x0F);
    kelvo::cpu_state.interrupt_mode = setup % 3;
    kelvo::cpu_state.interrupts_enabled = (setup >> 2) & 1;
    kelvo::cpu_state.i_register = static_cast<uint8_t>(setup * 7);
    kelvo::vdp_register[1] = (setup & 0x80) ? 0x60 : 0x40;
    if (setup & 0x40) kelvo::cpu_state.breakpoint = breakpoint;

    for (int frame = 0; frame < 2 && kelvo::emulation_running; ++frame) kelvo::timer_tick();
    // A breakpoint stop and a restart, as the debugger does.
    kelvo::emulation_running = 1;
    kelvo::timer_tick();
    kelvo::step_instruction();
    for (uint8_t b : kelvo::empty_page)
        if (b != 0) __builtin_trap();  // absent memory must stay read-only
    return 0;
}
