// The register file, the slice loop, single stepping, reset and interrupt acceptance.
#include "z80/core.h"

namespace kelvo {

CpuState cpu_state{};

namespace z80 {

int32_t budget = 0;

namespace {

// The breakpoint test costs a compare per instruction, so slices without a breakpoint run a
// loop compiled without it.
template <bool WithBreakpoint>
void run_budget() {
    auto& s = cpu_state;
    do {
        if constexpr (WithBreakpoint) {
            if (s.pc == s.breakpoint) {
                s.breakpoint_hit = 1;
                return;
            }
        }
        const uint8_t op = read_byte(s.pc);
        ++s.pc;
        ++s.instruction_count;
        main_table[op]();
    } while (budget > 0);
}

}  // namespace

}  // namespace z80

void run_slice() {
    auto& s = cpu_state;
    z80::budget = s.cycle_balance + s.slice_length;
    s.breakpoint_hit = 0;
    if (s.breakpoint == no_breakpoint) z80::run_budget<false>();
    else z80::run_budget<true>();
    s.cycle_balance = z80::budget;
}

void step_instruction() {
    auto& s = cpu_state;
    z80::budget = s.cycle_balance;
    const uint8_t op = read_byte(s.pc);
    ++s.pc;
    ++s.instruction_count;
    z80::main_table[op]();
    s.cycle_balance = z80::budget;
}

void reset_cpu() {
    auto& s = cpu_state;
    s.af = s.bc = s.de = s.hl = s.ix = s.iy = s.pc = 0;
    s.sp = 0xFFFF;
    select_slots(0);
}

void raise_interrupt() {
    auto& s = cpu_state;
    z80::push(s.pc);
    if (s.interrupt_mode == 2) s.pc = read_word(static_cast<uint16_t>((s.i_register << 8) | 0xFF));
    else s.pc = 0x0038;  // mode 0 sees 0xFF (RST 38h) on this machine's bus, the same as mode 1
}

void reset_cpu_state() {
    cpu_state = CpuState{};
    cpu_state.slice_length = default_slice_length;
    cpu_state.breakpoint = no_breakpoint;
    z80::budget = 0;
}

}  // namespace kelvo
