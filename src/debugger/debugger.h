// The debugger's core without widgets: the Z80 disassembler behind the twelve-line listing of the
// debugger window, and the interpreter of the window's command box (hot keys and command lines).
//
// The disassembler decodes the unprefixed, CB, ED, DD and FD sets, with the undocumented
// half-index-register forms and ED duplicates. It deliberately does not decode the indexed bit
// instructions (DD CB, FD CB): they, like every other unknown prefixed opcode, give the line
// "NULL DD" (or FD, ED) and do not advance the listing. It reads memory only with `peek_byte`,
// so what it shows is what the processor sees through the current slots, with no side effects.
//
// The interpreter knows no toolkit. The window forwards the key-down and change events of its
// command box with the box's text and acts on the returned `CommandResult` (repaint, show or hide
// the pages, activate a page, empty the box). Machine operations go through a `DebugTarget`:
// `machine_debug_target()` binds the real machine, tests bind their own.
//
// Use: set `disassembly_start`, call `disassembly_listing` on every repaint; route the command
// box's events to `input_key_down` and `input_change`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "z80/z80.h"

namespace kelvo {

// ---- Disassembler -------------------------------------------------------------------------

// One decoded instruction: the formatted line and where the next instruction begins.
struct DisassembledLine {
    std::string text;
    uint16_t next_address;  // equals the address itself for an unknown prefixed opcode
};

// Decodes the instruction at `address` (taken modulo 0x10000; operand bytes wrap past 0xFFFF).
DisassembledLine disassemble_at(uint32_t address);

constexpr int listing_line_count = 12;
using Listing = std::array<std::string, listing_line_count>;

// Where the listing begins; only its low 16 bits are used as the address.
extern int32_t disassembly_start;
// The address of the second listed line, recorded by the last `disassembly_listing`.
extern int32_t next_line_address;

// The twelve lines from `disassembly_start`; records `next_line_address`.
Listing disassembly_listing();

// Puts `disassembly_start`, `next_line_address` and `debugger_holds_pause` back to their
// program-start values.
void reset_debugger_state();

// ---- Command box --------------------------------------------------------------------------

// The Windows virtual-key codes the command box reacts to. The window maps its toolkit's keys to
// these; the digits are those of the main keyboard, not of the numeric keypad.
enum VirtualKey : int {
    vk_return = 13,
    vk_up = 38,
    vk_down = 40,
    vk_1 = 49,
    vk_2 = 50,
    vk_3 = 51,
    vk_4 = 52,
    vk_f7 = 118,
    vk_f8 = 119,
};

// The pages of the window's page control, in their order.
enum class DebuggerPage : int { cpu = 0, memory = 1, sprites = 2, fdc = 3 };

// The registers in the order of `register_snapshot`.
enum SnapshotRegister : int {
    snap_af,
    snap_bc,
    snap_de,
    snap_hl,
    snap_sp,
    snap_ix,
    snap_iy,
    snap_pc
};
using RegisterValues = std::array<uint16_t, 8>;

// The fields of the debugger window besides its controls.
struct ZodidazState {
    // Set after a key or line has been acted on; while set, any change of the box empties it.
    bool swallow_input_text = false;
    // Register values taken by `take_register_snapshot`; the window shows differing ones in red.
    RegisterValues register_snapshot{};
};

// How the machine is reached from the command box and the window.
struct DebugTarget {
    CpuState* cpu;
    void (*step)();     // one instruction, ignoring the breakpoint
    void (*reset)();    // the processor's warm reset
    void (*pause)();    // take the debugger's hold: stop the ticks and wait until none runs
    void (*resume)();   // give the debugger's hold back (the machine runs if nobody else holds)
    bool (*running)();  // the debugger does not hold the machine now
    // The machine stopped at the breakpoint and the stop is not taken yet: the debugger's hold
    // takes its place (true). False for a stop already taken, as by a command since.
    bool (*take_stop)() = nullptr;
};

// The real machine: `cpu_state`, `step_instruction`, `reset_cpu`, and one counted pause hold of
// the debugger's own, which also takes over the frame driver's hold of a breakpoint stop.
DebugTarget machine_debug_target();
// Whether the debugger holds its pause on the machine (GUI thread only).
extern bool debugger_holds_pause;

// What the window does to its controls after an event of the command box.
struct CommandResult {
    enum class Pages { keep, show, hide };
    bool repaint = false;      // refresh registers and listing
    bool empty_input = false;  // set the box's text to empty
    // hide: the machine now runs toward `breakpoint`; show: a command paused such a run.
    Pages pages = Pages::keep;
    std::optional<DebuggerPage> activate_page;  // make this page the active one
};

// Where the listing of the processor's position begins: `pc`, or in the halted state the HALT
// just before it, where the processor waits.
int32_t listing_start(const CpuState& cpu);

// AF, BC, DE, HL, SP, IX, IY, PC of `cpu` in snapshot order.
RegisterValues snapshot_registers(const CpuState& cpu);
// Copies the registers of `cpu` into `form.register_snapshot`.
void take_register_snapshot(ZodidazState& form, const CpuState& cpu);

// The key-down handler of the command box: `key` is a virtual-key code, `input_text` the box's
// text before the key takes effect. Hot keys act in an empty box, Enter runs a command line.
// F7, F8 and the command lines pause a machine running toward a breakpoint before they write it.
// F7 on a processor halted with interrupts enabled runs, as F8 does, to the first instruction of
// the interrupt routine; halted with interrupts disabled it lets one M1 cycle pass (it stays
// halted, as the chip does).
CommandResult input_key_down(ZodidazState& form, int key, std::string_view input_text,
                             const DebugTarget& machine);
// The change handler of the command box: true when the window must empty the box.
bool input_change(const ZodidazState& form);

// Runs one command line ("RESET", "B addr", "U addr", "SPEED mhz"; any case, extra words
// ignored). Unknown words and a command word without its argument do nothing.
CommandResult execute_command_line(std::string_view line, const DebugTarget& machine);

}  // namespace kelvo
