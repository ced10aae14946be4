// The register file, the slice loop, single stepping, reset and interrupt acceptance.
#include <algorithm>
#include <limits>
#include "z80/core.h"

namespace kelvo {

CpuState cpu_state{};

namespace z80 {

bool repeat_in_place = false;

namespace {

// Fetches one opcode and runs its handler.
inline Run dispatch(Run r) {
    const uint8_t op = fetch_byte(r);
    r.count_fetch();
    return main_table[op](r);
}

// The breakpoint test costs a compare per instruction, so slices without a breakpoint run a
// loop compiled without it.
template <bool WithBreakpoint>
Run run_budget(Run r) {
    do {
        if constexpr (WithBreakpoint) {
            if (r.pc() == cpu_state.breakpoint) {
                cpu_state.breakpoint_hit = 1;
                return r;
            }
        }
        r = dispatch(r);
    } while (r.budget > 0);
    return r;
}

Run load_run(int64_t budget) {
    return {cpu_state.pc | uint64_t{cpu_state.instruction_count} << 32, budget};
}

void store_run(const Run& r) {
    cpu_state.pc = r.pc();
    // A debugger-set slice length can be extreme; the balance saturates instead of wrapping.
    cpu_state.cycle_balance = static_cast<int32_t>(
        std::clamp<int64_t>(r.budget, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    cpu_state.instruction_count = r.count();
}

}  // namespace

}  // namespace z80

void run_slice() {
    auto& s = cpu_state;
    s.breakpoint_hit = 0;
    const z80::Run r = z80::load_run(int64_t{s.cycle_balance} + s.slice_length);
    z80::repeat_in_place = true;
    z80::store_run(s.breakpoint == no_breakpoint ? z80::run_budget<false>(r) : z80::run_budget<true>(r));
    z80::repeat_in_place = false;
}

void step_instruction() { z80::store_run(z80::dispatch(z80::load_run(cpu_state.cycle_balance))); }

void reset_cpu() {
    auto& s = cpu_state;
    s.af = s.bc = s.de = s.hl = s.ix = s.iy = s.pc = 0;
    s.sp = 0xFFFF;
    reset_slots();
}

void raise_interrupt() {
    auto& s = cpu_state;
    z80::push(s.pc);
    if (s.interrupt_mode == 2) s.pc = read_word(static_cast<uint16_t>((s.i_register << 8) | 0xFF));
    else s.pc = 0x0038;  // mode 0 sees 0xFF (RST 38h) on this machine's bus, the same as mode 1
}

void reset_cpu_state() {
    cpu_state = CpuState{};
}

}  // namespace kelvo
