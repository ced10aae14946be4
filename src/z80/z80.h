// The Z80 processor of the MSX machine, run in slices of T-states by the frame driver.
//
// Timing is the Z80's published count plus the MSX wait state of every opcode fetch. Deliberate
// model choices: one interrupt enable flag (no IFF1/IFF2), interrupt acceptance costs nothing and
// leaves the flag set, HALT ends the slice instead of waiting, R is derived from the count of
// opcode fetches, INIR/INDR/OTDR move their whole block in one dispatch. Not emulated: NMI, the
// WZ/MEMPTR register (so bits 5 and 3 after BIT n,(HL) are 0), interrupt mode 0 bus data.
//
// Use: fill `port_in_table`/`port_out_table` (unwired entries are installed by
// `reset_port_tables`), then call `reset_cpu` and `run_slice` repeatedly.
#pragma once

#include <cstdint>

namespace kelvo {

constexpr uint32_t no_breakpoint = 0x10000;
constexpr int32_t default_slice_length = 124;

// The register file and run control. Consistent between slices only; a value-initialised record
// is the program-start state.
struct CpuState {
    uint16_t af{}, bc{}, de{}, hl{}, ix{}, iy{}, pc{}, sp{};
    uint16_t af_alt{}, bc_alt{}, de_alt{}, hl_alt{};
    int32_t slice_length = default_slice_length;  // T-states granted per slice; 124 at 3.58 MHz
    int32_t cycle_balance{};               // <= 0 normally, > 0 after a breakpoint stop
    uint32_t instruction_count{};          // opcode fetches; its low seven bits are R
    uint32_t interrupts_enabled{};         // the single enable flag
    uint32_t interrupt_mode{};             // 0, 1 or 2
    uint32_t breakpoint = no_breakpoint;   // address run_slice stops before; 0x10000 = none
    uint32_t breakpoint_hit{};             // set when run_slice stopped at `breakpoint`
    uint8_t i_register{};
    uint8_t r_bit7{};                      // bit 7 of R as last loaded by LD R,A

    bool operator==(const CpuState&) const = default;
};

extern CpuState cpu_state;

// Runs instructions until `cycle_balance + slice_length` T-states are spent (at least one
// instruction) or `pc` reaches `breakpoint`.
void run_slice();
// Runs exactly one instruction from `cycle_balance`, ignoring the breakpoint.
void step_instruction();
// Warm reset: main registers 0, SP 0xFFFF, slot register 0; everything else kept.
void reset_cpu();
// Accepts the frame interrupt now (the caller has checked `interrupts_enabled`).
void raise_interrupt();
// Puts `cpu_state` back to its program-start values.
void reset_cpu_state();

// ---- I/O ports ----------------------------------------------------------------------------

// An OUT handler receives the byte written; an IN handler returns the byte read. Both pass the
// byte through `io_byte` as well.
using port_out_handler = void (*)(uint8_t value);
using port_in_handler = uint8_t (*)();

extern port_out_handler port_out_table[256];
extern port_in_handler port_in_table[256];
extern uint8_t io_byte;
// T-states left in the running slice when the last OUT handler was entered: a device places the
// write within the slice with it.
extern int64_t io_budget;

// Unwired ports: writes are ignored, reads give 0xFF.
void unwired_out(uint8_t value);
uint8_t unwired_in();
// Makes every port unwired.
void reset_port_tables();

}  // namespace kelvo
