// The Z80 processor of the MSX machine, run in slices of T-states by the frame driver.
//
// Timing is the Z80's published count plus the MSX wait state of every opcode fetch. The maskable
// interrupt is a level on `interrupt_line`, taken at an instruction boundary while interrupts are
// enabled, never directly after EI; acceptance disables interrupts, costs its T-states and is an
// M1 cycle. HALT waits in a halted state, where time passes in M1 cycles of 5 T-states until an
// interrupt is accepted or the processor is reset. The line is sampled at the start of every
// slice and after the instruction that follows EI, so a level that rises inside a slice is seen
// at the next slice at the latest. R is derived from the count of opcode fetches. Not emulated:
// NMI, interrupt mode 0 bus data (the idle bus gives RST 38h).
//
// Two processor models. `spec` makes deliberate simplifications: one interrupt enable flag
// (without NMI, IFF2 always equals IFF1), no WZ/MEMPTR register (bits 5 and 3 after BIT n,(HL)
// are 0), INIR/INDR/OTDR move their whole block in one dispatch, the block I/O flags come from
// B, DD CB / FD CB count three opcode fetches and ED 4E selects mode 1. `chip` is the NMOS Z80 as
// measured: MEMPTR and its bits 5 and 3 after BIT, IFF2 apart from IFF1 (RETN and RETI copy it
// back, LD A,I and LD A,R read it), every repeating block instruction one step per dispatch, the
// block I/O flags from the byte moved, SCF/CCF bits 5 and 3 from (Q XOR F) OR A with the Q latch
// (F after an instruction that wrote the flags, else 0: A alone right after a flag-changing
// instruction, A OR F after any other), DD CB / FD CB with two opcode fetches, ED 4E mode 0.
//
// Use: fill `port_in_table`/`port_out_table` and `interrupt_line` (unwired entries are installed
// by `reset_port_tables`), then call `reset_cpu` and `run_slice` repeatedly.
#pragma once

#include <cstdint>

namespace kelvo {

constexpr uint32_t no_breakpoint = 0x10000;
constexpr int32_t default_slice_length = 124;
// The slice lengths a machine can run with, from 0.03 MHz to 576 MHz: every way in (the
// debugger's speed command, a recording's clock change, a state) keeps to them, so that what
// one accepts the next reads back.
constexpr int32_t shortest_slice_length = 1;
constexpr int32_t longest_slice_length = 20'000;
constexpr bool valid_slice_length(int32_t length) {
    return length >= shortest_slice_length && length <= longest_slice_length;
}

// The register file and run control. Consistent between slices only; a value-initialised record
// is the program-start state.
struct CpuState {
    uint16_t af{}, bc{}, de{}, hl{}, ix{}, iy{}, pc{}, sp{};
    uint16_t af_alt{}, bc_alt{}, de_alt{}, hl_alt{};
    int32_t slice_length = default_slice_length;  // T-states granted per slice; 124 at 3.58 MHz
    int32_t cycle_balance{};                      // <= 0 normally, > 0 after a breakpoint stop
    uint32_t instruction_count{};                 // opcode fetches; its low seven bits are R
    uint32_t interrupts_enabled{};                // IFF1; the `spec` model's one enable flag
    uint32_t interrupt_mode{};                    // 0, 1 or 2
    uint32_t breakpoint = no_breakpoint;          // address run_slice stops before; 0x10000 = none
    uint32_t breakpoint_hit{};                    // set when run_slice stopped at `breakpoint`
    uint8_t i_register{};
    uint8_t r_bit7{};    // bit 7 of R as last loaded by LD R,A
    uint8_t halted{};    // HALT ran; pc is past it; no instruction runs until acceptance
    uint8_t after_ei{};  // EI ran last: the next instruction runs before any acceptance
    // The chip model only (zero under `spec`): IFF2 is interrupts_enabled XOR this, so records
    // without it, and every `spec` record, have IFF2 = IFF1; the Q latch, 1 when the last
    // instruction wrote F (Q holds that F) and 0 when it did not or an interrupt was accepted
    // after it (Q = 0); and the internal address register WZ (MEMPTR), the source of bits 5 and 3
    // after BIT n,(HL).
    uint8_t iff2_differs{};
    uint8_t q_is_f{};
    uint16_t memptr{};
    // The byte on the data bus in the last I/O cycle: an OUT's value, an IN's result. The
    // processor leaves it there (before an OUT handler runs, after an IN handler returns), so
    // handlers never touch it.
    uint8_t io_byte{};
    // The opcode-fetch count at the end of the last LD A,I or LD A,R. An interrupt accepted
    // right after one (the count unchanged) clears the P/V it copied, as the NMOS chip's does.
    // 2^32: no LD A,I or LD A,R ran, no count equals it.
    uint64_t ld_a_ir_end = uint64_t{1} << 32;

    // Within a slice only, back to these values before it returns: T-states a handler took out
    // of the running budget so that the loop around it stops early and looks at the interrupt
    // state (whoever runs the loop adds them back); whether a repeating block instruction may do
    // its next steps in the same dispatch (during `run_slice`, not a single step); and the
    // T-states left in the running slice when the last OUT handler was entered or the last
    // store into a cartridge's registers began, with which a device places the write in time.
    int64_t held_budget{};
    int64_t io_budget{};
    bool repeat_in_place{};

    bool operator==(const CpuState&) const = default;
};

// The record's fields a save state keeps, in file order; `f` is called on each. A new field goes
// at the end (older files still read), and the size check below fails the build until it has.
// The breakpoint belongs to the debugger, not to the machine, and the values kept within a
// slice only are left out.
template <class F>
void cpu_fields(F& f, CpuState& s) {
    f(s.af), f(s.bc), f(s.de), f(s.hl), f(s.ix), f(s.iy), f(s.pc), f(s.sp);
    f(s.af_alt), f(s.bc_alt), f(s.de_alt), f(s.hl_alt);
    f(s.slice_length), f(s.cycle_balance), f(s.instruction_count), f(s.interrupts_enabled);
    f(s.interrupt_mode), f(s.i_register), f(s.r_bit7), f(s.halted), f(s.after_ei);
    f(s.io_byte), f(s.ld_a_ir_end), f(s.iff2_differs), f(s.memptr), f(s.q_is_f);
}
static_assert(sizeof(CpuState) == 96, "CpuState changed: update cpu_fields");

extern CpuState cpu_state;

// The second interrupt flip-flop, which LD A,I, LD A,R and RETN read in the chip model.
inline bool iff2(const CpuState& s) { return ((s.interrupts_enabled ^ s.iff2_differs) & 1) != 0; }

enum class CpuModel : uint8_t { spec, chip };
// Which processor runs from the next slice or step on; the machine picks it with its timing.
void select_cpu_model(CpuModel model);
CpuModel selected_cpu_model();

// Stops beyond `breakpoint`, for the debugger's breakpoint list: one bit per address in `map`
// (bit n & 7 of byte n >> 3; null while there are none), and at a set bit `test(pc)` says
// whether to stop before the instruction. `pc` and `instruction_count` of `cpu_state` are
// current while `test` runs; it must not change the processor's state.
struct BreakpointHook {
    const uint8_t* map = nullptr;
    bool (*test)(uint16_t pc) = nullptr;
};
extern BreakpointHook breakpoint_hook;

// The debugger's look at every instruction, for watchpoints, steps and the call stack; while
// `before` is null the processor runs without it. `before(pc)` comes before the instruction at
// `pc` (with `cpu_state` current) and says whether `after()` must see the instruction once it
// has run; `after()` (with `cpu_state` current again) says whether to stop there, as at a
// breakpoint. `interrupt(from)` is told of each accepted interrupt, `from` being the address
// pushed. While `before` is set, a repeating block instruction runs one step per dispatch.
struct TraceHook {
    bool (*before)(uint16_t pc) = nullptr;
    bool (*after)() = nullptr;
    void (*interrupt)(uint16_t from) = nullptr;
};
extern TraceHook trace_hook;

// Runs instructions until `cycle_balance + slice_length` T-states are spent (at least one
// instruction, unless halted) or `pc` reaches `breakpoint` (or a stop of `breakpoint_hook` or
// `trace_hook`). A halted processor passes the slice without running instructions or testing
// the breakpoint.
void run_slice();
// One step from `cycle_balance`, ignoring the breakpoint (`trace_hook` sees it): an interrupt the processor would take
// now is accepted and is the step; otherwise one instruction runs (halted: one M1 cycle passes),
// and an interrupt due after the instruction that follows EI is accepted with it.
void step_instruction();
// Warm reset of the processor alone: main registers 0, SP 0xFFFF, out of the halted state;
// everything else kept. The machine's reset line also resets the slots (memory.h).
void reset_cpu();
// Accepts the maskable interrupt now, whatever the enable flag and the line say: ends the halted
// state, pushes pc, disables interrupts, counts one opcode fetch and charges `cycle_balance`.
void raise_interrupt();
// Where an accepted interrupt continues: 0x0038, or in mode 2 the word at I x 256 + 0xFF.
uint16_t interrupt_entry(const CpuState& cpu);

// The maskable interrupt input: true while a device asserts the line. Installed by the machine;
// read between instructions only, on the thread that runs the processor.
using interrupt_line_handler = bool (*)();
extern interrupt_line_handler interrupt_line;
// The line of a machine without interrupt sources: never asserted.
bool no_interrupt();
// Puts `cpu_state` back to its program-start values.
void reset_cpu_state();

// ---- I/O ports ----------------------------------------------------------------------------

// An OUT handler receives the byte written; an IN handler returns the byte read (the processor
// keeps it in `cpu_state.io_byte`).
using port_out_handler = void (*)(uint8_t value);
using port_in_handler = uint8_t (*)();

extern port_out_handler port_out_table[256];
extern port_in_handler port_in_table[256];

// Unwired ports: writes are ignored, reads give 0xFF.
void unwired_out(uint8_t value);
uint8_t unwired_in();
// Makes every port unwired and the interrupt line idle (wiring only: the bus byte is the
// processor's record).
void reset_port_tables();

}  // namespace kelvo
