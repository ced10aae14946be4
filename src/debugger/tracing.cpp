// Watchpoints, steps and the call stack: the debugger's look at every instruction through the
// processor's trace hook. Before an instruction runs, its memory and port accesses and its
// control flow are read from its opcode and the registers; only an access to a marked address
// or port, a call or return, or a step in progress brings the look after it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/stops.h"
#include "memory/memory.h"
#include "z80/z80.h"

namespace kelvo {

// The watch list; add_watchpoint returns an index into it and WatchHit records one. After any
// change to an entry's kind, range or enabled flag, watchpoints_changed must run, because the bit
// maps below decide which accesses get looked at, not this list.
std::vector<Watchpoint> watchpoints;
// Set when a watchpoint stops the run. arm, remove_watchpoint and clear_watchpoints reset it,
// since removing an entry shifts the indices after it.
std::optional<WatchHit> last_watch_stop;
// The innermost frame is at the back. Each frame holds SP as it stood just after the call pushed
// its return address, so outer frames have higher SP values. Frames are kept only while
// tracking_calls is on, and enter caps the stack at 1024 frames.
std::vector<CallFrame> call_stack;
// Why the last run stopped: trace_after sets watchpoint or step, and arm sets none.
StopKind last_stop = StopKind::none;

namespace {

// ---- what an instruction does -------------------------------------------------------------

struct Access {
    WatchKind kind;
    uint16_t address;
    uint16_t length;  // bytes (or port uses) from `address` on
    // +1 walks up from address and -1 walks down, as the D block forms such as OTDR do; 0 uses the
    // same port every time.
    int8_t direction;
    int32_t value;  // the bytes a store writes, low byte first; -1: read back after it
};

// call, rst and ret change the depth and the call stack. repeat marks a block instruction that
// comes back to its own pc while it repeats, such as LDIR.
enum class Flow : uint8_t { plain, call, rst, ret, repeat };

struct Decoded {
    // The accesses an instruction makes, in the order add was called; count says how many are
    // filled.
    std::array<Access, 3> access{};
    int count = 0;
    Flow flow = Flow::plain;
    uint16_t next = 0;  // for a call, the address it pushes

    // The defaults describe a one-byte access, walking upward, whose value is read back after the
    // instruction.
    void add(WatchKind kind, unsigned address, unsigned length = 1, int32_t value = -1,
             int direction = 1) {
        access[count++] = {kind, static_cast<uint16_t>(address), static_cast<uint16_t>(length),
                           static_cast<int8_t>(direction), value};
    }
};

// The casts wrap an address past FFFF, so an operand read at pc+2 near the top of memory comes
// from 0000 on.
uint8_t peek(unsigned address) { return read_byte(static_cast<uint16_t>(address)); }
uint16_t peek_word(unsigned address) { return read_word(static_cast<uint16_t>(address)); }

// Register code r (B C D E H L - A) of the unprefixed forms.
uint8_t register_value(int r) {
    const CpuState& s = cpu_state;
    switch (r) {
        case 0: return static_cast<uint8_t>(s.bc >> 8);
        case 1: return static_cast<uint8_t>(s.bc);
        case 2: return static_cast<uint8_t>(s.de >> 8);
        case 3: return static_cast<uint8_t>(s.de);
        case 4: return static_cast<uint8_t>(s.hl >> 8);
        case 5: return static_cast<uint8_t>(s.hl);
        case 7: return static_cast<uint8_t>(s.af >> 8);
        // Code 6 names the (HL) operand, not a register. decode_main handles LD r,(HL) and HALT
        // first, so it never asks for it.
        default: return 0;
    }
}

// Condition y of the opcode: NZ Z NC C PO PE P M.
bool condition_holds(int y) {
    // The flag each pair of conditions tests in F, the low byte of AF: Z, C, P/V and S. y>>1 picks
    // the flag, and an odd y wants it set. For example, y=5 (PE) tests 0x04 and holds when it is
    // set; y=0 (NZ) tests 0x40 and holds when it is clear.
    constexpr uint8_t masks[4] = {0x40, 0x01, 0x04, 0x80};
    const bool set = (cpu_state.af & masks[y >> 1]) != 0;
    return (y & 1) ? set : !set;
}

// Reads the accesses of an ED-prefixed instruction whose ED byte is at pc. The C register, the low
// byte of BC, names the port of every IN and OUT here.
void decode_ed(uint16_t pc, Decoded& d) {
    const CpuState& s = cpu_state;
    const uint8_t op = peek(pc + 1u);
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    const uint8_t port = static_cast<uint8_t>(s.bc);
    if (x == 1) {
        // IN r,(C) and OUT (C),r. The value of an IN is known only after it runs, so none is
        // stored.
        if (z == 0) d.add(WatchKind::in, port);
        else if (z == 1) d.add(WatchKind::out, port);
        else if (z == 3) {
            // LD (nn),rr for even y and LD rr,(nn) for odd y, with y>>1 picking BC, DE, HL or SP.
            // ED 43 stores BC and ED 73 stores SP, each as two bytes.
            const uint16_t pairs[4] = {s.bc, s.de, s.hl, s.sp};
            const uint16_t nn = peek_word(pc + 2u);
            if (y & 1) d.add(WatchKind::read, nn, 2);
            else d.add(WatchKind::write, nn, 2, pairs[y >> 1]);
        } else if (z == 5) {
            // Every x=1, z=5 opcode is treated as a return that pops two bytes.
            d.flow = Flow::ret;
            d.add(WatchKind::read, s.sp, 2);
        } else if (z == 7 && (y == 4 || y == 5)) {
            // RRD and RLD rotate nibbles between A and (HL), so they both read and write it.
            d.add(WatchKind::read, s.hl);
            d.add(WatchKind::write, s.hl);
        }
        return;
    }
    // Past x=1, only the block group is left. y from 4 to 7 gives the I, D, IR and DR forms, and z
    // gives the LD, CP, IN and OUT kinds.
    if (x != 2 || y < 4 || z > 3) return;
    const int direction = (y & 1) ? -1 : 1;
    const bool repeat = y >= 6;
    // B counts the elements of a block, and 0 stands for 256.
    const unsigned block = (s.bc >> 8) ? (s.bc >> 8) : 256;
    // LDI and its kin copy (HL) to (DE). The byte is taken now, before the copy, so a write watch
    // can show it. Even LDIR and LDDR decode one element here; they are marked repeat below and
    // decoded again at each pass.
    if (z == 0) {
        d.add(WatchKind::read, s.hl);
        d.add(WatchKind::write, s.de, 1, peek(s.hl));
    } else if (z == 1) {
        d.add(WatchKind::read, s.hl);
    } else if (z == 2) {
        // INIR and INDR move the whole block in one dispatch.
        const unsigned length = repeat ? block : 1;
        // The port is used over and over (direction 0), and the bytes land at HL going up or down.
        // Their values are read after the instruction.
        d.add(WatchKind::in, port, length, -1, 0);
        d.add(WatchKind::write, s.hl, length, -1, direction);
        return;
    } else if (direction < 0 && repeat) {
        // So does OTDR.
        d.add(WatchKind::read, s.hl, block, -1, -1);
        d.add(WatchKind::out, port, block, -1, 0);
        return;
    } else {
        // OUTI, OUTD and OTIR read one element from (HL) and send it to the port.
        d.add(WatchKind::read, s.hl);
        d.add(WatchKind::out, port);
    }
    // Only LDIR, LDDR, CPIR, CPDR and OTIR reach this; trace_before checks for a step that starts
    // on one of them.
    if (repeat) d.flow = Flow::repeat;
}

// `index`: 0 for HL, else the IX or IY value; `prefix` the length of the DD or FD prefix.
void decode_main(uint16_t pc, Decoded& d, uint16_t index, unsigned prefix) {
    const CpuState& s = cpu_state;
    const unsigned at = pc + prefix;  // the opcode
    const uint8_t op = peek(at);
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    // The value that instructions naming HL use: IX or IY under a prefix. So DD 22 nn stores IX
    // and DD E5 pushes it.
    const uint16_t hl_form = prefix ? index : s.hl;
    // The (HL) operand, or (IX+d) with d after the opcode.
    const auto memory_operand = [&] {
        // The displacement is signed: IX=4000 with d=FE gives 3FFE.
        return prefix ? static_cast<uint16_t>(index + static_cast<int8_t>(peek(at + 1))) : s.hl;
    };
    // Under a prefix the form is DD CB d op, so the displacement is at at+1, the operation at
    // at+2, and every such form touches (IX+d). Operations with x=1 are BIT, which only reads; the
    // rest read and then write back.
    if (op == 0xCB) {
        if (prefix) {
            const uint16_t address = memory_operand();
            d.add(WatchKind::read, address);
            if ((peek(at + 2) >> 6) != 1) d.add(WatchKind::write, address);
        } else {
            const uint8_t cb = peek(at + 1);
            // Unprefixed CB forms touch memory only for operand code 6, (HL).
            if ((cb & 7) != 6) return;
            d.add(WatchKind::read, s.hl);
            if ((cb >> 6) != 1) d.add(WatchKind::write, s.hl);
        }
        return;
    }
    if (op == 0xED) {
        // ED takes its opcode from pc+1. A DD or FD followed by ED never gets here, because decode
        // returns first.
        if (!prefix) decode_ed(pc, d);
        return;
    }
    switch (x) {
        case 0:
            // y runs through LD (BC),A; LD A,(BC); LD (DE),A; LD A,(DE); LD (nn),HL; LD HL,(nn);
            // LD (nn),A; LD A,(nn). Stores of A already know their byte.
            if (z == 2) {
                const uint16_t nn = peek_word(at + 1);
                const uint8_t a = static_cast<uint8_t>(s.af >> 8);
                switch (y) {
                    case 0: d.add(WatchKind::write, s.bc, 1, a); break;
                    case 1: d.add(WatchKind::read, s.bc); break;
                    case 2: d.add(WatchKind::write, s.de, 1, a); break;
                    case 3: d.add(WatchKind::read, s.de); break;
                    case 4: d.add(WatchKind::write, nn, 2, hl_form); break;
                    case 5: d.add(WatchKind::read, nn, 2); break;
                    case 6: d.add(WatchKind::write, nn, 1, a); break;
                    default: d.add(WatchKind::read, nn); break;
                }
            } else if ((z == 4 || z == 5) && y == 6) {
                // INC (HL) and DEC (HL) read the operand and write it back.
                const uint16_t address = memory_operand();
                d.add(WatchKind::read, address);
                d.add(WatchKind::write, address);
            } else if (z == 6 && y == 6) {
                // LD (HL),n: the immediate follows the opcode, or follows the displacement under a
                // prefix.
                d.add(WatchKind::write, memory_operand(), 1, peek(at + (prefix ? 2 : 1)));
            }
            return;
        case 1:
            // HALT sits where LD (HL),(HL) would be and touches no memory.
            if (op == 0x76) return;
            if (z == 6) d.add(WatchKind::read, memory_operand());
            else if (y == 6) d.add(WatchKind::write, memory_operand(), 1, register_value(z));
            return;
        // x=2 is the arithmetic group working on A; only its (HL) operand reads memory.
        case 2:
            if (z == 6) d.add(WatchKind::read, memory_operand());
            return;
        default: break;
    }
    // The PUSH order by y>>1 is BC, DE, HL (or IX/IY), AF.
    const uint16_t pushed_pairs[4] = {s.bc, s.de, hl_form, s.af};
    // Where a push or call stores its two bytes. It wraps, so SP=0000 stores at FFFE.
    const uint16_t below = static_cast<uint16_t>(s.sp - 2);
    switch (z) {
        case 0:
            // An untaken RET cc is plain; a taken one pops the return address.
            if (!condition_holds(y)) return;
            d.flow = Flow::ret;
            d.add(WatchKind::read, s.sp, 2);
            return;
        case 1:
            // Even y is POP rr, which reads two bytes from the stack, and y=1 is RET. The other
            // z=1 forms touch no memory here.
            if (!(y & 1)) d.add(WatchKind::read, s.sp, 2);
            else if (y == 1) {
                d.flow = Flow::ret;
                d.add(WatchKind::read, s.sp, 2);
            }
            return;
        case 3:
            // OUT (n),A and IN A,(n) take the port from the byte after the opcode. EX (SP),HL
            // reads and rewrites the top of the stack.
            if (y == 2) d.add(WatchKind::out, peek(at + 1), 1, static_cast<uint8_t>(s.af >> 8));
            else if (y == 3) d.add(WatchKind::in, peek(at + 1));
            else if (y == 4) {
                d.add(WatchKind::read, s.sp, 2);
                d.add(WatchKind::write, s.sp, 2, hl_form);
            }
            return;
        case 4:
        case 5:
            // Even y with z=5 is PUSH rr.
            if (z == 5 && !(y & 1)) {
                d.add(WatchKind::write, below, 2, pushed_pairs[y >> 1]);
                return;
            }
            // Of the z=5 forms with odd y, only y=1, CALL nn, is a call. CALL cc counts as taken
            // only if its condition holds on the current flags.
            if ((z == 5 && y != 1) || (z == 4 && !condition_holds(y))) return;
            d.flow = Flow::call;
            // The return address is the byte after the three-byte call: a CALL at 8000 pushes
            // 8003.
            d.next = static_cast<uint16_t>(at + 3);
            d.add(WatchKind::write, below, 2, d.next);
            return;
        case 7:
            // RST n is one byte, so it pushes the address right after it.
            d.flow = Flow::rst;
            d.next = static_cast<uint16_t>(at + 1);
            d.add(WatchKind::write, below, 2, d.next);
            return;
        default: return;
    }
}

Decoded decode(uint16_t pc) {
    Decoded d;
    const uint8_t op = peek(pc);
    if (op == 0xDD || op == 0xFD) {
        const uint8_t next = peek(pc + 1u);
        // A prefix before another prefix acts alone.
        if (next == 0xDD || next == 0xFD || next == 0xED) return d;
        // The rest is decoded as the unprefixed form with IX or IY in place of HL.
        decode_main(pc, d, op == 0xDD ? cpu_state.ix : cpu_state.iy, 1);
    } else {
        decode_main(pc, d, 0, 0);
    }
    return d;
}

// ---- the marked addresses and ports -------------------------------------------------------

using AddressBits = std::array<uint8_t, 0x10000 / 8>;
// One bit per address: bit n&7 of byte n>>3, so address 1234 is bit 4 of byte 246.
// watchpoints_changed rebuilds these maps from the list.
AddressBits read_bits{}, write_bits{};
// Ports use only the low byte of an address, so each map holds 256 bits.
std::array<uint8_t, 256 / 8> in_bits{}, out_bits{};
// False when no watchpoint is enabled; trace_before then skips the access checks.
bool any_watch = false;

template <size_t N>
bool marked(const std::array<uint8_t, N>& bits, unsigned n) {
    // The % N keeps any n inside the array; ports are masked to their low byte before they get
    // here.
    return (bits[(n >> 3) % N] >> (n & 7)) & 1;
}
template <size_t N>
void mark(std::array<uint8_t, N>& bits, unsigned n) {
    bits[(n >> 3) % N] |= static_cast<uint8_t>(1u << (n & 7));
}

// An access that touched a marked byte or port, waiting for the instruction to end.
struct Touch {
    WatchKind kind;
    uint16_t address;
    int32_t value;  // known before: a read's byte, a store's byte; -1: after
};
// trace_before fills these and trace_after reads them for the same instruction. Touches past the
// eighth are not recorded.
std::array<Touch, 8> touches{};
int touch_count = 0;

// Checks each byte or port use of an access against the bit maps and records the ones that are
// marked.
void note_touches(const Access& a) {
    // A port used over and over counts once.
    const unsigned length = a.direction == 0 ? 1 : a.length;
    for (unsigned k = 0; k < length && touch_count < static_cast<int>(touches.size()); ++k) {
        // Steps down for the D forms and wraps at 16 bits. OTDR with HL=5000 and B=3 reads 5000,
        // 4FFF and 4FFE, and a word stored at FFFF puts its high byte at 0000.
        const uint16_t address =
            static_cast<uint16_t>(a.address + a.direction * static_cast<int>(k));
        bool hit = false;
        switch (a.kind) {
            case WatchKind::read: hit = marked(read_bits, address); break;
            case WatchKind::write: hit = marked(write_bits, address); break;
            case WatchKind::in: hit = marked(in_bits, address & 0xFF); break;
            case WatchKind::out: hit = marked(out_bits, address & 0xFF); break;
        }
        if (!hit) continue;
        int32_t value = -1;
        // A read's byte is taken before the instruction runs. A store's known value covers only
        // its first two bytes, low byte first; any other byte stays unknown until after.
        if (a.kind == WatchKind::read) value = peek(address);
        else if (a.kind == WatchKind::write && a.value >= 0 && k < 2)
            value = (a.value >> (8 * k)) & 0xFF;
        touches[touch_count++] = {a.kind, address, value};
    }
}

// ---- steps and calls ----------------------------------------------------------------------

struct Step {
    StepKind kind = StepKind::none;
    uint16_t start_pc = 0;
    uint16_t target = 0;
    int depth = 0;         // calls entered minus returns since the start
    bool started = false;  // an instruction began at the starting depth
    // The step began on a repeating block instruction at start_pc, so a step over waits until pc
    // leaves it.
    bool repeating = false;
    // Set only for line steps. from_line is the line pc stood on when the step began, or null if
    // it stood on none.
    const SymbolTable* symbols = nullptr;
    const SourceLine* from_line = nullptr;
};
Step step;
// One bit per address where a C source line starts; arm_line_step fills it.
AddressBits line_starts{};
// When this is off, enter and leave still count depth for steps but keep no frames.
bool tracking_calls = false;

// The instruction in progress, from `before` to `after`.
uint16_t current_pc = 0;
// trace_before saves these for the trace_after of the same instruction. sp_before also tells
// whether a call or return really moved SP.
Flow current_flow = Flow::plain;
uint16_t current_next = 0;
uint16_t sp_before = 0;

// Frames whose SP is at or below sp belong to calls that have returned or been left behind, since
// the stack grows down. The loop pops them from the inner end.
void drop_frames_from(uint16_t sp) {
    while (!call_stack.empty() && call_stack.back().frame <= sp) call_stack.pop_back();
}

void enter(CallFrame::Kind kind, uint16_t site, uint16_t routine, uint16_t return_address) {
    // Depth counts for steps whether or not frames are kept.
    ++step.depth;
    if (!tracking_calls) return;
    // SP after the push points at the frame's own return slot.
    const uint16_t frame = cpu_state.sp;
    // Drops any frame the stack has already unwound past, for example after code resets SP instead
    // of returning.
    drop_frames_from(frame);
    // A runaway recursion keeps the innermost frames.
    if (call_stack.size() >= 1024) call_stack.erase(call_stack.begin());
    call_stack.push_back({kind, site, routine, return_address, frame});
}

void leave() {
    --step.depth;
    // At a return, sp_before points at the return address. That is the frame value recorded when
    // the call was entered, so the frame being returned from goes too.
    if (tracking_calls) drop_frames_from(sp_before);
}

// True when pc starts a C line that ends the line step. A line step over ignores lines reached
// inside calls. With no starting line, or once depth has left zero, any line start will do.
// Otherwise the line must differ in file or number, or pc must be back at the starting line's own
// address, as a loop back to it would be.
bool line_changed() {
    const uint16_t pc = cpu_state.pc;
    if (!marked(line_starts, pc)) return false;
    if (step.kind == StepKind::line_over && step.depth > 0) return false;
    const SourceLine* line = step.symbols->c_line_at(pc);
    if (!step.from_line || step.depth != 0 || !line) return true;
    return line->line != step.from_line->line || line->file != step.from_line->file ||
           pc == step.from_line->address;
}

// A step over ends once it has begun and depth is back to zero or less. On a CALL, depth becomes 1
// and drops to 0 after the matching return. A step out ends when depth goes below zero, on a
// return from the routine it began in.
bool step_done() {
    switch (step.kind) {
        case StepKind::over:
            return step.started && step.depth <= 0 &&
                   !(step.repeating && cpu_state.pc == step.start_pc);
        case StepKind::out: return step.depth < 0;
        case StepKind::to_address: return cpu_state.pc == step.target;
        case StepKind::line_into:
        case StepKind::line_over: return line_changed();
        case StepKind::none: return false;
    }
    return false;
}

// Tries the enabled watchpoints in list order against the touches, and the first one to reach its
// hit count stops the run. A false condition, or a count not yet reached, ends that watchpoint's
// look at this instruction, so each counts at most one hit per instruction.
bool watch_stops() {
    for (size_t k = 0; k < watchpoints.size(); ++k) {
        Watchpoint& w = watchpoints[k];
        if (!w.enabled) continue;
        for (int t = 0; t < touch_count; ++t) {
            const Touch& touch = touches[t];
            const bool port = touch.kind == WatchKind::in || touch.kind == WatchKind::out;
            const uint16_t address = port ? (touch.address & 0xFF) : touch.address;
            if (touch.kind != w.kind || address < w.first || address > w.last) continue;
            if (w.condition && !w.condition->holds(cpu_state)) break;
            ++w.hits;
            if (w.hits < w.hit_count) break;
            // A port's value comes from the processor's io_byte. A store with no known value is
            // read now, after it ran.
            uint8_t value = port ? cpu_state.io_byte : static_cast<uint8_t>(touch.value);
            if (touch.kind == WatchKind::write && touch.value < 0) value = peek(address);
            last_watch_stop = WatchHit{k, w.kind, address, value, current_pc};
            return true;
        }
    }
    return false;
}

// Decides before pc runs whether trace_after must look after it, and saves what trace_after will
// need. Decoded calls, RSTs and returns always ask, so depth and frames stay right even with no
// step armed.
bool trace_before(uint16_t pc) {
    current_pc = pc;
    sp_before = cpu_state.sp;
    const Decoded d = decode(pc);
    current_flow = d.flow;
    current_next = d.next;
    touch_count = 0;
    if (any_watch)
        for (int k = 0; k < d.count; ++k) note_touches(d.access[k]);
    // The first instruction run at depth zero marks the step as begun, and notes whether it is a
    // repeating block instruction at the start pc.
    if (step.kind != StepKind::none && step.depth == 0 && !step.started) {
        step.started = true;
        step.repeating = pc == step.start_pc && d.flow == Flow::repeat;
    }
    return touch_count > 0 || step.kind != StepKind::none ||
           (d.flow != Flow::plain && d.flow != Flow::repeat);
}

bool trace_after() {
    const CpuState& s = cpu_state;
    if (current_flow == Flow::call || current_flow == Flow::rst) {
        // A conditional call was decoded as taken; SP tells whether it was.
        if (s.sp == static_cast<uint16_t>(sp_before - 2))
            enter(current_flow == Flow::call ? CallFrame::Kind::call : CallFrame::Kind::rst,
                  current_pc, s.pc, current_next);
    } else if (current_flow == Flow::ret && s.sp == static_cast<uint16_t>(sp_before + 2)) {
        // A taken return, seen as SP rising by two, lowers depth and drops frames.
        leave();
    }
    // A watchpoint hit wins over a step ending on the same instruction, and it cancels the step.
    if (touch_count > 0 && watch_stops()) {
        last_stop = StopKind::watchpoint;
        last_breakpoint_stop.reset();
        // cancel_step also removes the hook unless watchpoints or call tracking still need it.
        cancel_step();
        note_stop_position();
        return true;
    }
    if (step.kind != StepKind::none && step_done()) {
        last_stop = StopKind::step;
        last_breakpoint_stop.reset();
        cancel_step();
        note_stop_position();
        return true;
    }
    return false;
}

// An accepted interrupt counts as a call from the interrupted pc, which is also where it will
// return. The routine is whatever interrupt_entry gives. This way the handler's own instructions
// and its return do not end a step over or step out.
void trace_interrupt(uint16_t from) {
    enter(CallFrame::Kind::interrupt, from, interrupt_entry(cpu_state), from);
}

void install_hook() {
    // The hook is set only while something needs it, so a plain run is not traced.
    if (any_watch || tracking_calls || step.kind != StepKind::none) {
        trace_hook = {trace_before, trace_after, trace_interrupt};
    } else {
        trace_hook = {};
    }
}

void arm(StepKind kind) {
    last_stop = StopKind::none;
    last_watch_stop.reset();
    // Clears every field, including depth, so the step counts from the current instruction.
    step = {};
    step.kind = kind;
    step.start_pc = cpu_state.pc;
    // A halted processor goes on only through an interrupt; what follows its return counts.
    step.started = cpu_state.halted != 0;
    install_hook();
}

bool arm_line_step(StepKind kind, const SymbolTable& symbols) {
    // Without C line records there is nothing to stop on, so nothing is armed.
    if (symbols.c_lines().empty()) return false;
    arm(kind);
    line_starts.fill(0);
    for (const SourceLine& line : symbols.c_lines()) mark(line_starts, line.address);
    step.symbols = &symbols;
    // Null when c_line_at finds no line for pc; line_changed then stops at the next line start.
    step.from_line = symbols.c_line_at(cpu_state.pc);
    return true;
}

std::string hex4(unsigned value) {
    char text[8];
    // Four hex digits and the terminator fit in the buffer, and the mask keeps larger values to
    // four digits.
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// "4012 (bump+0x2, counter.c:23)", or the address alone.
std::string place(uint16_t address, const SymbolTable& symbols) {
    std::string text = hex4(address);
    // Symbol text and source line are joined with a comma. With neither, only the hex address is
    // returned.
    std::string detail = symbols.describe(address);
    if (const SourceLine* line = symbols.c_line_at(address)) {
        if (!detail.empty()) detail += ", ";
        detail += line->file + ":" + std::to_string(line->line);
    }
    return detail.empty() ? text : text + " (" + detail + ")";
}

}  // namespace

// ---- the lists --------------------------------------------------------------------------------

void watchpoints_changed() {
    // Everything is rebuilt from scratch on each change, so removed or disabled entries leave no
    // bits behind.
    read_bits.fill(0);
    write_bits.fill(0);
    in_bits.fill(0);
    out_bits.fill(0);
    any_watch = false;
    for (const Watchpoint& w : watchpoints) {
        if (!w.enabled) continue;
        any_watch = true;
        const bool port = w.kind == WatchKind::in || w.kind == WatchKind::out;
        // Port ranges are clamped to FF so they stay inside the 256-bit maps.
        const unsigned last = port ? std::min<unsigned>(w.last, 0xFF) : w.last;
        for (unsigned a = w.first; a <= last; ++a) {
            switch (w.kind) {
                case WatchKind::read: mark(read_bits, a); break;
                case WatchKind::write: mark(write_bits, a); break;
                case WatchKind::in: mark(in_bits, a); break;
                case WatchKind::out: mark(out_bits, a); break;
            }
        }
    }
    // Installs or removes the hook to match whether any watchpoint is still enabled.
    install_hook();
}

size_t add_watchpoint(Watchpoint watchpoint) {
    // Ranges are kept with first <= last; with them reversed, the marking loop would mark nothing.
    if (watchpoint.last < watchpoint.first) std::swap(watchpoint.first, watchpoint.last);
    watchpoints.push_back(std::move(watchpoint));
    watchpoints_changed();
    // The returned index stays valid only until an earlier entry is removed.
    return watchpoints.size() - 1;
}

void remove_watchpoint(size_t index) {
    if (index >= watchpoints.size()) return;
    // Entries after the removed one each move down by one index.
    watchpoints.erase(watchpoints.begin() + static_cast<std::ptrdiff_t>(index));
    last_watch_stop.reset();
    watchpoints_changed();
}

void set_watchpoint_enabled(size_t index, bool enabled) {
    if (index >= watchpoints.size()) return;
    watchpoints[index].enabled = enabled;
    watchpoints_changed();
}

void clear_watchpoints() {
    watchpoints.clear();
    last_watch_stop.reset();
    watchpoints_changed();
}

const char* watch_kind_name(WatchKind kind) {
    switch (kind) {
        case WatchKind::read: return "read";
        case WatchKind::write: return "write";
        case WatchKind::in: return "in";
        case WatchKind::out: return "out";
    }
    return "";
}

// Reads like "write 4000 = 3F by 8012", with symbol and line text added where the table has them.
// Ports show two hex digits.
std::string describe_watch_hit(const WatchHit& hit, const SymbolTable& symbols) {
    const bool port = hit.kind == WatchKind::in || hit.kind == WatchKind::out;
    char value[4];
    std::snprintf(value, sizeof value, "%02X", hit.value);
    std::string accessed;
    if (port) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", hit.address & 0xFF);
        accessed = text;
    } else {
        accessed = hex4(hit.address);
        const std::string name = symbols.describe(hit.address);
        if (!name.empty()) accessed += " (" + name + ")";
    }
    return std::string(watch_kind_name(hit.kind)) + " " + accessed + " = " + value + " by " +
           place(hit.instruction, symbols);
}

// Accepts a kind, an address or address-address range, and an optional "if" condition, as in "w
// 4000-400F". The kind is W, WR, IN or OUT in any case. It returns with error set at the first
// problem found.
WatchpointParse parse_watchpoint(std::string_view text, const SymbolTable& symbols, int bare_base) {
    WatchpointParse result;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    const size_t word_end = std::min(text.size(), text.find_first_of(" \t"));
    std::string word(text.substr(0, word_end));
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    Watchpoint w;
    if (word == "W") w.kind = WatchKind::write;
    else if (word == "WR") w.kind = WatchKind::read;
    else if (word == "IN") w.kind = WatchKind::in;
    else if (word == "OUT") w.kind = WatchKind::out;
    else {
        result.error = "not a watchpoint: '" + std::string(text) + "' (W, WR, IN or OUT)";
        return result;
    }
    std::string_view rest = text.substr(word_end);
    std::string_view where = rest;
    std::string_view condition;
    // The condition starts after the first "if" in any case with a blank or tab on each side;
    // everything before it is the range.
    for (size_t at = 0; at + 4 <= rest.size(); ++at) {
        if (blank(rest[at]) && (rest[at + 1] | 0x20) == 'i' && (rest[at + 2] | 0x20) == 'f' &&
            blank(rest[at + 3])) {
            where = rest.substr(0, at);
            condition = rest.substr(at + 4);
            break;
        }
    }
    while (!where.empty() && blank(where.front())) where.remove_prefix(1);
    while (!where.empty() && blank(where.back())) where.remove_suffix(1);
    if (where.empty()) {
        result.error = word + " needs an address";
        return result;
    }
    // NAME+OFFSET may hold no '-', so the first '-' after the start ends the range's start.
    const size_t dash = where.find('-', 1);
    const std::string_view first_text = where.substr(0, dash);
    // A single address gives a one-byte range.
    const std::string_view last_text =
        dash == std::string_view::npos ? first_text : where.substr(dash + 1);
    const auto first = parse_address(first_text, symbols, bare_base);
    const auto last = parse_address(last_text, symbols, bare_base);
    if (!first || !last) {
        // Names whichever side failed, or the first side if both did.
        result.error =
            "unknown symbol or bad address '" + std::string(first ? last_text : first_text) + "'";
        return result;
    }
    // A reversed range is put in order.
    w.first = std::min(*first, *last);
    w.last = std::max(*first, *last);
    const bool port = w.kind == WatchKind::in || w.kind == WatchKind::out;
    if (port && w.last > 0xFF) {
        result.error = "a port is 0 to FF: '" + std::string(where) + "'";
        return result;
    }
    while (!condition.empty() && blank(condition.front())) condition.remove_prefix(1);
    if (!condition.empty()) {
        ExpressionParse parsed = parse_expression(condition, symbols);
        if (!parsed.expression) {
            result.error = parsed.error;
            return result;
        }
        // The text is kept next to the parsed expression.
        w.condition_text = condition;
        w.condition = std::move(parsed.expression);
    }
    result.watchpoint = std::move(w);
    return result;
}

// ---- steps ----------------------------------------------------------------------------------

bool runs_through(uint16_t pc) {
    // Whether a step over from pc would run more than this one instruction: a call that is taken
    // on the current flags, an RST, or a repeating block instruction.
    const Flow flow = decode(pc).flow;
    return flow == Flow::call || flow == Flow::rst || flow == Flow::repeat;
}

void start_step_over() { arm(StepKind::over); }
void start_step_out() { arm(StepKind::out); }

void start_run_to(uint16_t address) {
    arm(StepKind::to_address);
    // Set after arm, because arm clears the whole step.
    step.target = address;
}

bool start_line_step_into(const SymbolTable& symbols) {
    return arm_line_step(StepKind::line_into, symbols);
}
bool start_line_step_over(const SymbolTable& symbols) {
    return arm_line_step(StepKind::line_over, symbols);
}

void cancel_step() {
    // Resets to no step; the hook stays only if watchpoints or call tracking need it.
    step = {};
    install_hook();
}

StepKind active_step() { return step.kind; }

// ---- call stack -------------------------------------------------------------------------------

void set_call_stack_tracking(bool on) {
    tracking_calls = on;
    // Either way the stack starts empty, since frames missed while tracking was off cannot be
    // rebuilt. The reserve matches the 1024-frame cap in enter.
    call_stack.clear();
    if (on) call_stack.reserve(1024);
    install_hook();
}

bool call_stack_tracking() { return tracking_calls; }

std::string describe_frame(const CallFrame& frame, const SymbolTable& symbols) {
    // Reads as the routine, then "from" and the call site; for an interrupt, "interrupt at" and
    // the interrupted pc.
    std::string text = place(frame.routine, symbols);
    text += frame.kind == CallFrame::Kind::interrupt ? " interrupt at " : " from ";
    return text + place(frame.call_site, symbols);
}

}  // namespace kelvo
