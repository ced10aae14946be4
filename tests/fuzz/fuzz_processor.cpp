// The processor on arbitrary 64 KB memory images and port answers, run for whole frames with
// breakpoints and the frame interrupt in every interrupt mode. Nothing may read or write outside
// the machine's buffers, whatever the program does, and a breakpoint stop leaves the processor
// at the breakpoint.
// Input: 2 bytes of set-up (interrupt mode and enable, slot register), 2 bytes of breakpoint,
// 16 bytes of port answers, then memory from 0x0000 (the rest is zero).
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"

namespace {

using namespace kelvo;
using kelvo_fuzz::require;

uint8_t answers[16];
uint8_t next_answer = 0;

uint8_t fuzz_port_in() { return cpu_state.io_byte = answers[next_answer++ & 15]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::fresh_machine();
    kelvo_fuzz::input_reader in(data, size);
    const uint8_t setup = in.byte();
    const uint8_t slots = in.byte();
    const uint16_t breakpoint = in.word();
    for (uint8_t& a : answers) a = in.byte();
    next_answer = 0;
    // Unwired inputs answer from the input instead of 0xFF, so programs see varied devices.
    for (int port = 0; port < 256; ++port)
        if (port_in_table[port] == unwired_in) port_in_table[port] = fuzz_port_in;

    // Flat RAM in slot 0 so the program is seen from 0x0000, with the real slot map reachable.
    fill_slot_with_ram(0, ram);
    std::memset(ram, 0, sizeof(ram));
    std::memcpy(ram, in.rest(), std::min(in.rest_size(), sizeof(ram)));
    select_slots(slots);
    cpu_state.interrupt_mode = setup % 3;
    cpu_state.interrupts_enabled = (setup >> 2) & 1;
    cpu_state.i_register = static_cast<uint8_t>(setup * 7);
    vdp.vdp_register[1] = (setup & 0x80) ? 0x60 : 0x40;
    const bool stop_at_breakpoint = setup & 0x40;
    if (stop_at_breakpoint) cpu_state.breakpoint = breakpoint;

    for (int frame = 0; frame < 2 && emulation_running; ++frame) timer_tick();
    if (!emulation_running) {
        require(stop_at_breakpoint, "the machine stopped without a breakpoint");
        require(cpu_state.pc == breakpoint, "a breakpoint stop away from the breakpoint");
        require(cpu_state.breakpoint == no_breakpoint, "the breakpoint survived its stop");
    }
    kelvo_fuzz::check_machine();
    // A restart after the stop, as the debugger does.
    emulation_running = 1;
    step_instruction();
    timer_tick();
    kelvo_fuzz::check_machine();
    return 0;
}
