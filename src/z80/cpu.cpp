// The register file, the slice loop, single stepping, reset, interrupt acceptance and HALT.
#include <algorithm>
#include <atomic>
#include <limits>
#include "z80/core.h"

namespace kelvo {

// One cache line holds the registers the handlers use most.
alignas(64) CpuState cpu_state{};
BreakpointHook breakpoint_hook{};
TraceHook trace_hook{};

namespace z80 {

namespace {

// Read once per slice or step; set by the machine, possibly from another thread while paused.
std::atomic<CpuModel> cpu_model{CpuModel::spec};

// Fetches one opcode and runs its handler.
template <CpuModel C>
inline Run dispatch(Run r) {
    const uint8_t op = fetch_byte(r);
    r.count_fetch();
    return main_table<C>[op](r);
}

// The list's test runs only at a marked address; the processor's position is stored for it.
bool list_breakpoint_stops(const Run& r) {
    const uint16_t pc = r.pc();
    const uint8_t* map = breakpoint_hook.map;
    if (!map || !((map[pc >> 3] >> (pc & 7)) & 1)) return false;
    cpu_state.pc = pc;
    cpu_state.instruction_count = r.count();
    return breakpoint_hook.test(pc);
}

// The breakpoint test costs a compare per instruction, so slices without a breakpoint run a
// loop compiled without it; the debugger's look at every instruction has a loop of its own.
enum LoopKind { plain_loop, breakpoint_loop, traced_loop };

void note_position(const Run& r) {
    cpu_state.pc = r.pc();
    cpu_state.instruction_count = r.count();
}

template <int Kind, CpuModel C>
Run run_budget(Run r) {
    do {
        if constexpr (Kind != plain_loop) {
            if (r.pc() == cpu_state.breakpoint || list_breakpoint_stops(r)) {
                cpu_state.breakpoint_hit = 1;
                return r;
            }
        }
        if constexpr (Kind == traced_loop) {
            note_position(r);
            const bool look = trace_hook.before(r.pc());
            r = dispatch<C>(r);
            if (look) {
                note_position(r);
                if (trace_hook.after()) {
                    cpu_state.breakpoint_hit = 1;
                    return r;
                }
            }
        } else {
            r = dispatch<C>(r);
        }
    } while (r.budget > 0);
    return r;
}

Run load_run(int64_t budget) {
    return {cpu_state.pc | uint64_t{cpu_state.instruction_count} << 32, budget};
}

void store_run(const Run& r) {
    cpu_state.pc = r.pc();
    // A debugger-set slice length can be extreme; the balance saturates instead of wrapping.
    cpu_state.cycle_balance = static_cast<int32_t>(std::clamp<int64_t>(
        r.budget, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    cpu_state.instruction_count = r.count();
}

bool interrupt_due() { return cpu_state.interrupts_enabled && interrupt_line(); }

// The acknowledge is an M1 cycle: R advances, and the MSX wait state adds one T-state to the
// chip's 13 (mode 0 with RST 38h from the idle bus, mode 1) or 19 (mode 2). Both enable flags
// clear (under `spec` IFF2 is never apart from IFF1 anyway), and the chip's Q latch, as after an
// instruction that leaves the flags alone (under `spec` it stays 0).
void accept_interrupt(Run& r) {
    auto& s = cpu_state;
    s.halted = 0;
    s.interrupts_enabled = 0;
    s.iff2_differs = 0;
    s.q_is_f = 0;
    if (r.count() == s.ld_a_ir_end) set_f(reg_f() & ~flag_pv);
    push(r.pc());
    r.count_fetch();
    const uint16_t from = r.pc();
    r.set_pc(interrupt_entry(s));
    if (cpu_model.load(std::memory_order_relaxed) == chip) s.memptr = r.pc();
    r.budget -= s.interrupt_mode == 2 ? 20 : 14;
    if (trace_hook.interrupt) [[unlikely]]
        trace_hook.interrupt(from);
}

// A halted processor repeats an internal M1 cycle (4 T-states and the wait state) until an
// interrupt is accepted; R counts them.
void pass_halted_time(Run& r) {
    if (r.budget <= 0) return;
    const int64_t cycles = (r.budget + 4) / 5;
    r.budget -= 5 * cycles;
    r.pc_and_count += static_cast<uint64_t>(cycles) << 32;
}

// The slice: the interrupt check at its start, then instructions. The loop stops early only
// after EI (one instruction later, for the check the chip makes there) and at HALT.
template <int Kind, CpuModel C>
Run run_checked_budget(Run r) {
    auto& s = cpu_state;
    // A step or a breakpoint stop can leave the processor right after EI.
    if (s.after_ei) stop_after_next_instruction(r);
    else if (interrupt_due()) accept_interrupt(r);
    for (;;) {
        if (s.halted) {
            pass_halted_time(r);
            return r;
        }
        r = run_budget<Kind, C>(r);
        r.budget += s.held_budget;
        s.held_budget = 0;
        if (s.breakpoint_hit) return r;
        if (s.after_ei) {
            // EI keeps the loop going for one instruction, so that one has run now.
            s.after_ei = 0;
            if (interrupt_due()) accept_interrupt(r);
        }
        if (r.budget <= 0) return r;
    }
}

template <CpuModel C>
Run run_slice_in(Run r) {
    const bool watched = cpu_state.breakpoint != no_breakpoint || breakpoint_hook.map;
    return watched ? run_checked_budget<breakpoint_loop, C>(r)
                   : run_checked_budget<plain_loop, C>(r);
}

// Kept out of line, so that the plain loop in `run_slice` is compiled as it is without it.
template <CpuModel C>
[[gnu::noinline]] void run_traced_slice(Run r) {
    store_run(run_checked_budget<traced_loop, C>(r));
}

}  // namespace

}  // namespace z80

void select_cpu_model(CpuModel model) { z80::cpu_model.store(model, std::memory_order_relaxed); }

CpuModel selected_cpu_model() { return z80::cpu_model.load(std::memory_order_relaxed); }

void run_slice() {
    auto& s = cpu_state;
    s.breakpoint_hit = 0;
    const z80::Run r = z80::load_run(int64_t{s.cycle_balance} + s.slice_length);
    const bool chip_model = selected_cpu_model() == CpuModel::chip;
    if (trace_hook.before) [[unlikely]] {
        if (chip_model) z80::run_traced_slice<z80::chip>(r);
        else z80::run_traced_slice<z80::spec>(r);
    } else {
        s.repeat_in_place = true;
        z80::store_run(chip_model ? z80::run_slice_in<z80::chip>(r)
                                  : z80::run_slice_in<z80::spec>(r));
    }
    s.repeat_in_place = false;
    s.io_budget = 0;
}

void step_instruction() {
    auto& s = cpu_state;
    z80::Run r = z80::load_run(s.cycle_balance);
    const bool follows_ei = s.after_ei;
    if (!follows_ei && z80::interrupt_due()) {
        z80::accept_interrupt(r);
    } else if (s.halted) {
        r.budget -= 5;
        r.count_fetch();
    } else {
        s.after_ei = 0;
        const bool look = trace_hook.before && trace_hook.before(r.pc());
        r = selected_cpu_model() == CpuModel::chip ? z80::dispatch<z80::chip>(r)
                                                   : z80::dispatch<z80::spec>(r);
        if (look) {
            z80::note_position(r);
            trace_hook.after();
        }
        r.budget += s.held_budget;
        s.held_budget = 0;
        if (follows_ei && !s.after_ei && z80::interrupt_due()) z80::accept_interrupt(r);
    }
    z80::store_run(r);
}

void reset_cpu() {
    auto& s = cpu_state;
    s.af = s.bc = s.de = s.hl = s.ix = s.iy = s.pc = 0;
    s.sp = 0xFFFF;
    s.halted = 0;
    s.after_ei = 0;
}

void raise_interrupt() {
    z80::Run r = z80::load_run(cpu_state.cycle_balance);
    z80::accept_interrupt(r);
    z80::store_run(r);
}

uint16_t interrupt_entry(const CpuState& cpu) {
    // Mode 0 sees 0xFF (RST 38h) on this machine's idle bus, the same as mode 1.
    if (cpu.interrupt_mode != 2) return 0x0038;
    return read_word(static_cast<uint16_t>((cpu.i_register << 8) | 0xFF));
}

void reset_cpu_state() { cpu_state = CpuState{}; }

}  // namespace kelvo
