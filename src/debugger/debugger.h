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
// Symbols, conditions and the breakpoint list serve every front end. A `SymbolTable` takes the
// developer's symbol files (SDCC .noi, .map and .cdb; equate lists of pasmo, z80asm and
// sjasmplus; address-name lists), told apart by content. An `Expression` is a condition or
// address over registers, flags, memory as the processor sees it and symbols, parsed once and
// evaluated at each stop. The `breakpoints` list stops the processor before an address, with an
// optional condition and hit count; with nothing enabled the processor runs its loop without
// any test. The `watchpoints` list stops it after an instruction that read or wrote a watched
// memory byte or used a watched port; the steps (over, out, to an address, by C line) stop it
// where a native debugger would; and the `call_stack` follows the CALLs, RSTs, interrupts and
// RETs. All three look at the instructions through the processor's trace hook, which exists only
// while one of them is wanted. Not modelled: local C variables (they live on the stack);
// opcode and operand fetches are execution, not reads (breakpoints cover them); the return
// address an interrupt's acceptance pushes is no watched write.
//
// Use: set `disassembly_start`, call `disassembly_listing` on every repaint; route the command
// box's events to `input_key_down` and `input_change`. Load symbols with `load_symbol_file`,
// parse conditions with `parse_expression`, add breakpoints with `add_breakpoint` and
// watchpoints with `add_watchpoint`; arm a step with a `start_` function and let the machine run;
// read `last_stop` and `last_watch_stop` at the stop, and `call_stack` while the machine is held.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
class SymbolTable;
// The same with symbols: a jump target or word operand that a label names exactly shows the name.
DisassembledLine disassemble_at(uint32_t address, const SymbolTable* symbols);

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

// ---- Symbols --------------------------------------------------------------------------------

// The C type of a global as far as the compiler's debug records give it.
struct CType {
    enum class Kind { integer, pointer, array, structure, function, floating };
    Kind kind = Kind::integer;
    uint8_t size = 1;  // bytes in memory
    bool is_signed = false;
};

// A C global (or file-static) variable or function of a loaded .cdb.
struct CSymbol {
    uint16_t address = 0;
    CType type;
};

// A source line record: the first address of the code made for `line` of `file`.
struct SourceLine {
    std::string file;  // "prog.c" for C lines, the module name for assembly lines
    int line = 0;
    uint16_t address = 0;
};

// A C function's first address and the address of its end record.
struct FunctionRange {
    std::string name;
    uint16_t begin = 0, end = 0;
};

// Every symbol loaded, from any number of files; later files add to earlier ones.
class SymbolTable {
public:
    // Linker and assembler names ("_counter", "loop") and C names ("counter") by address.
    void add_label(std::string_view name, uint16_t address);
    void add_c_symbol(std::string_view name, const CSymbol& symbol);
    void add_line(bool c_line, std::string_view file, int line, uint16_t address);
    void add_function_edge(std::string_view name, bool end, uint16_t address);

    // The address a name stands for where an address is wanted: a label, or a C name.
    std::optional<uint16_t> address_of(std::string_view name) const;
    // The C variable or function of that name from a .cdb; null for other names.
    const CSymbol* c_symbol(std::string_view name) const;
    // "name" or "name+0x12": the nearest label at or below `address`; empty when none.
    std::string describe(uint16_t address) const;
    // The C line whose code holds `address`: the nearest line record at or below it inside
    // the same function; null when none.
    const SourceLine* c_line_at(uint16_t address) const;
    // The lowest address of the code of `file`:`line` (the file named with or without its
    // folders); none when the line made no code.
    std::optional<uint16_t> line_address(std::string_view file, int line) const;
    const std::vector<SourceLine>& c_lines() const { return c_lines_; }
    // The C variables and functions of the loaded .cdb files by name.
    const std::map<std::string, CSymbol, std::less<>>& c_symbols() const { return c_symbols_; }
    const std::vector<SourceLine>& assembly_lines() const { return assembly_lines_; }
    bool empty() const { return labels_.empty() && c_symbols_.empty() && c_lines_.empty(); }

private:
    void place(std::string_view name, uint16_t address);
    void unplace(std::string_view name, uint16_t address);

    std::map<std::string, uint16_t, std::less<>> labels_;
    std::map<std::string, CSymbol, std::less<>> c_symbols_;
    std::multimap<uint16_t, std::string> by_address_;
    std::vector<SourceLine> c_lines_, assembly_lines_;
    std::map<std::string, FunctionRange, std::less<>> functions_;
};

// What reading one symbol file gave. `ok` false: nothing was read, `message` names the file
// and the reason. `warning` counts the lines skipped as not understood.
struct SymbolLoad {
    bool ok = false;
    std::string message;
    std::string warning;
    int symbols = 0;  // names and line records taken
};

// Reads the symbol file at `path` into `table`, through the one file opener.
SymbolLoad load_symbol_file(const std::string& path, SymbolTable& table);
// Reads the text of a symbol file named `name` (for messages) into `table`.
SymbolLoad read_symbol_text(std::string_view text, std::string_view name, SymbolTable& table);

// The symbols the debugger's command box and views use (GUI thread).
extern SymbolTable debugger_symbols;

// A row of the listing with symbols: an instruction, the label of its address ("name:") or the
// C line whose code starts there (`source`; the window finds the line's text).
struct ListingRow {
    enum class Kind { instruction, label, source };
    Kind kind = Kind::instruction;
    std::string text;
    uint16_t address = 0;
    const SourceLine* source = nullptr;  // into the table; valid while it is unchanged
};
using AnnotatedListing = std::array<ListingRow, listing_line_count>;

// Twelve rows from `disassembly_start`: each instruction with its C line and label above it.
// Without symbols it is the twelve lines of `disassembly_listing`; records `next_line_address`
// as the address of the second instruction.
AnnotatedListing annotated_listing(const SymbolTable& symbols);

// ---- Expressions ----------------------------------------------------------------------------

struct ExpressionNode;

// A parsed condition or address. Names were looked up when it was parsed; evaluating reads
// registers from the given processor state and memory through `peek_byte`.
class Expression {
public:
    Expression() = default;
    explicit Expression(std::shared_ptr<const ExpressionNode> root) : root_(std::move(root)) {}
    int64_t evaluate(const CpuState& cpu) const;
    bool holds(const CpuState& cpu) const { return evaluate(cpu) != 0; }
    // A comparison or logical expression (a condition rather than an address).
    bool is_condition() const;

private:
    std::shared_ptr<const ExpressionNode> root_;
};

// The parsed expression, or a message naming what is wrong in it.
struct ExpressionParse {
    std::optional<Expression> expression;
    std::string error;
};

// Parses `text`. Numbers are decimal unless written 0x1F, $1F, #1F or 1Fh; `(x)` around an
// address reads the byte there and `w(x)` the word, while parentheses around a comparison or
// logical expression only group; C names of a .cdb stand for their value (`&name` for the
// address), other symbols for their address. The carry and half-carry flags are `CF` and `HF`
// (`C` and `H` are registers); the others are Z, S, N and P/V (or PV), each also with an F.
ExpressionParse parse_expression(std::string_view text, const SymbolTable& symbols);
// Longer texts and deeper nesting (parentheses, `!`, `-`) are refused, as no condition needs them.
constexpr size_t longest_expression = 1024;
constexpr int deepest_nesting = 64;

// An address as the command box and the runner's options take it: a symbol, NAME+OFFSET, or
// a number (bare digits in `bare_base`); none when it is neither.
std::optional<uint16_t> parse_address(std::string_view text, const SymbolTable& symbols,
                                      int bare_base);

// ---- Breakpoints -------------------------------------------------------------------------------

// Who set an entry of the breakpoint or watchpoint list: a tool attached to the machine changes
// and removes only its own, never the user's.
enum class EntryOwner : uint8_t { user, adapter, channel };

struct Breakpoint {
    uint16_t address = 0;
    std::string condition_text;           // as given; empty: always
    std::optional<Expression> condition;  // parsed from condition_text
    uint32_t hit_count = 0;               // stop from this many hits on (0 or 1: on every hit)
    uint32_t hits = 0;                    // times reached with the condition true
    bool enabled = true;
    EntryOwner owner = EntryOwner::user;
    int owner_tag = 0;  // the owner's own number for the entry
};

// The breakpoint list of the debugger. Changed only while the machine is held (or before it
// runs); the processor consults it before each instruction at an address of an enabled entry.
extern std::vector<Breakpoint> breakpoints;
// The index of the entry the processor last stopped at; none after a stop of another kind.
extern std::optional<size_t> last_breakpoint_stop;

// Appends an entry; returns its index.
size_t add_breakpoint(Breakpoint breakpoint);
// Replaces the first entry (or adds it to an empty list).
void set_first_breakpoint(Breakpoint breakpoint);
void remove_breakpoint(size_t index);
void set_breakpoint_enabled(size_t index, bool enabled);
void clear_breakpoints();
// Tells the processor which addresses to watch after the list was changed directly.
void breakpoints_changed();

// ---- Watchpoints ------------------------------------------------------------------------------

// read and write: memory through the processor's slots; in and out: the port (address low byte).
enum class WatchKind : uint8_t { read, write, in, out };

struct Watchpoint {
    WatchKind kind = WatchKind::write;
    uint16_t first = 0, last = 0;         // the range watched, both ends included
    std::string condition_text;           // as given; empty: always
    std::optional<Expression> condition;  // parsed from condition_text, checked after the access
    uint32_t hit_count = 0;               // stop from this many hits on (0 or 1: on every hit)
    uint32_t hits = 0;                    // accesses with the condition true
    bool enabled = true;
    EntryOwner owner = EntryOwner::user;
    int owner_tag = 0;  // the owner's own number for the entry
};

// The watchpoint list. Changed only while the machine is held (or before it runs).
extern std::vector<Watchpoint> watchpoints;

// What a watchpoint stop saw: the byte accessed (for a read the byte read, for a write the byte
// stored, for a port the bus byte) and the address of the instruction that did it. A store into
// ROM or a cartridge's registers shows its byte when it comes from a register or the
// instruction (LD (nn),A and the like), else what the address reads afterwards.
struct WatchHit {
    size_t index = 0;  // into `watchpoints`
    WatchKind kind = WatchKind::write;
    uint16_t address = 0;  // memory address, or the port in the low byte
    uint8_t value = 0;
    uint16_t instruction = 0;
};
// The access the processor last stopped after; none after a stop of another kind.
extern std::optional<WatchHit> last_watch_stop;

size_t add_watchpoint(Watchpoint watchpoint);
void remove_watchpoint(size_t index);
void set_watchpoint_enabled(size_t index, bool enabled);
void clear_watchpoints();
// Tells the processor which addresses and ports to look at after the list was changed directly.
void watchpoints_changed();

// "W addr[-end] [if COND]" (write), "WR ..." (read), "IN port[-end] ...", "OUT ...": any case;
// addresses are symbols or numbers with bare digits in `bare_base`. A watchpoint, or a message
// naming what is wrong.
struct WatchpointParse {
    std::optional<Watchpoint> watchpoint;
    std::string error;
};
WatchpointParse parse_watchpoint(std::string_view text, const SymbolTable& symbols, int bare_base);

// "write", "read", "in", "out".
const char* watch_kind_name(WatchKind kind);
// "write C000 (counter) = 05 by 401A (bump+0x3, counter.c:23)".
std::string describe_watch_hit(const WatchHit& hit, const SymbolTable& symbols);

// ---- Steps ---------------------------------------------------------------------------------

// Each `start_` function arms a stop and returns at once; the caller then lets the machine run
// (the desktop gives back its hold, kelvo-run runs frames), and the processor stops in its loop
// as at a breakpoint (`cpu_state.breakpoint_hit`, the frame driver's stop hold), with
// `last_stop` set to `step`. Call them while the machine is held. A breakpoint or watchpoint
// stop on the way ends the step; so does starting another.
enum class StepKind { none, over, out, to_address, line_into, line_over };

// Over the instruction at pc: a CALL, RST or repeating block instruction runs until the next
// instruction (the routine's return at the same depth; recursion and interrupts are counted),
// any other instruction runs alone.
void start_step_over();
// To the return of the current routine: stops after the RET, RETI or RETN that leaves it.
void start_step_out();
// Until the processor is about to execute `address` (the instruction at pc runs first).
void start_run_to(uint16_t address);
// By C line of `symbols` (which must stay alive until the stop): into stops at the start of the
// next line reached, in a called function too; over stops at the start of a line of this
// function or of its caller. False (nothing armed) when no C line records are loaded. Out of a
// C function is `start_step_out`.
bool start_line_step_into(const SymbolTable& symbols);
bool start_line_step_over(const SymbolTable& symbols);
// Disarms the step in progress, if any.
void cancel_step();
StepKind active_step();

// What the processor last stopped for through the debugger's lists and steps: set at the stop,
// none again when a `start_` function runs. (F8 and "B addr" stops are none.)
enum class StopKind { none, breakpoint, watchpoint, step };
extern StopKind last_stop;

// ---- Call stack -------------------------------------------------------------------------------

// One routine entered and not yet left, as the trace hook saw it.
struct CallFrame {
    enum class Kind : uint8_t { call, rst, interrupt };
    Kind kind = Kind::call;
    uint16_t call_site = 0;       // the CALL or RST instruction; for an interrupt, where it came
    uint16_t routine = 0;         // where it went
    uint16_t return_address = 0;  // the address pushed
    uint16_t frame = 0;           // SP after the push: where the return address is
};

// Outermost first. Written by the processor's thread while tracking runs: read it while the
// machine is held. Frames whose return address the program dropped (a RET from further out, or
// a stack moved up past them) go at the next RET or CALL.
extern std::vector<CallFrame> call_stack;
// Turns the following of calls on (with an empty stack) or off, while the machine is held.
// Steps follow them as well while they run.
void set_call_stack_tracking(bool on);
bool call_stack_tracking();
// "bump+0x3 (counter.c:24) from main_loop+0x12": the routine, and where it was called from.
std::string describe_frame(const CallFrame& frame, const SymbolTable& symbols);

// One line on a processor's registers: "AF=0044 BC=... PC=4010 SP=F380".
std::string register_line(const CpuState& cpu);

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
// The hot keys 1 to 4 choose the first four; the window's later pages have no key.
enum class DebuggerPage : int {
    cpu = 0,
    memory = 1,
    sprites = 2,
    fdc = 3,
    breakpoints = 4,
    vram = 5,
    sound = 6,
    slot_map = 7,
    call_stack = 8
};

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

// The real machine: `cpu_state`, `step_instruction`, the processor reset, and one counted pause
// hold of the debugger's own, which also takes over the frame driver's hold of a breakpoint stop.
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
    // Text for the user: the lists, or what is wrong with a command; empty: none.
    std::string message;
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

// Runs one command line ("RESET", "B addr", "B addr if CONDITION", "U addr", "SPEED mhz"; any
// case, extra words ignored). An address is hexadecimal or a symbol of `debugger_symbols`
// (NAME+OFFSET too). "B addr" runs to addr; with a condition it sets the first entry of
// `breakpoints` and runs. Unknown words, a command word without its argument and a bad
// condition do nothing.
// The lists and steps: "BA addr [if COND]" adds a breakpoint; "W", "WR", "IN", "OUT" add a
// watchpoint (see `parse_watchpoint`); "L" lists both in `message` (B1, B2 ... and W1, W2 ...);
// "BD n" / "WD n" delete, "BT n" / "WT n" toggle entry n ("*" for all of one list); "G" runs on;
// "SO" steps over, "SR" steps out, "T addr" runs to addr, "SL" / "SLO" step into / over a C line.
// These report a bad argument in `message` and change nothing.
CommandResult execute_command_line(std::string_view line, const DebugTarget& machine);

}  // namespace kelvo
