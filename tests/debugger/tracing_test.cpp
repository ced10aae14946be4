// Watchpoints, steps and the call stack on the real processor, over the test programs in C and
// assembly (their cartridge images copied into flat RAM) and a small fixture of port and block
// instructions: where each stops, what a stop records, and that nothing is looked at while
// nothing is wanted.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "flat_memory.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

// The directory holding the test cartridge images and their symbol files, fixed at build time by
// KELVO_Z80_DIR.
const std::string programs = KELVO_Z80_DIR;

// Runs slices until the processor stops; false when it never does.
bool run_to_stop() {
    // The bound of 20000 slices turns a program that never stops into a failed expectation instead
    // of a hung test.
    for (int slice = 0; slice < 20000; ++slice) {
        run_slice();
        // Watchpoint and step stops raise this flag as well, as the tests below rely on; which
        // kind of stop it was is read from last_stop.
        if (cpu_state.breakpoint_hit) return true;
    }
    return false;
}

// Resolves a symbol or an expression such as "tick+4" through the loaded table; a failure is a
// non-fatal expectation and gives 0, so a case goes on and reports its own mismatch.
uint16_t symbol(const char* name) {
    const auto address = parse_address(name, debugger_symbols, 16);
    EXPECT_TRUE(address) << name;
    return address.value_or(0);
}

// Only the address is set; every other field keeps its default, so the breakpoint has no
// condition.
Breakpoint at(unsigned address) {
    Breakpoint b;
    b.address = static_cast<uint16_t>(address);
    return b;
}

class Tracing : public testing::Test {
protected:
    // The debugger state is global, so every reset is needed: a watchpoint, step, port handler or
    // symbol left from one case would stop or resolve in the next. The case loops call SetUp again
    // for the same reason.
    void SetUp() override {
        use_flat_ram();
        reset_cpu_state();
        reset_port_tables();
        clear_breakpoints();
        clear_watchpoints();
        cancel_step();
        set_call_stack_tracking(false);
        // Emptied so that a name loaded by an earlier test cannot resolve in a test that loads
        // nothing.
        debugger_symbols = SymbolTable{};
    }
    // Resetting again on the way out keeps the trace hook and port tables from reaching other
    // suites in the same binary.
    void TearDown() override { SetUp(); }

    // Copies a cartridge image to 0x4000, reads its symbol files and starts at its entry.
    static void load(const std::string& rom, std::initializer_list<const char*> symbol_files) {
        // ASSERT inside this void helper returns only from load, so callers go on after a failure
        // and fail on their own expectations.
        std::ifstream in(programs + "/" + rom, std::ios::binary);
        ASSERT_TRUE(in) << rom;
        const std::vector<char> image{std::istreambuf_iterator<char>(in), {}};
        // At most 0x8000 bytes are copied, so the image fills 0x4000-0xBFFF and cannot run past
        // the end of ram.
        std::copy_n(image.begin(), std::min<size_t>(image.size(), 0x8000), ram + 0x4000);
        for (const char* file : symbol_files)
            ASSERT_TRUE(load_symbol_file(programs + "/" + file, debugger_symbols).ok) << file;
        // The entry address is the little-endian word at image offsets 2 and 3; bytes 10 40 there,
        // for example, would start the processor at 0x4010.
        cpu_state.pc = static_cast<uint16_t>(ram[0x4002] | ram[0x4003] << 8);
    }
    static void load_ticks() { load("ticks.rom", {"ticks.sym"}); }
    static void load_counter() { load("counter.rom", {"counter.cdb", "counter.noi"}); }

    // The parser's error text goes into the failure message; on success the watchpoint is moved
    // into the global list.
    static void watch(const char* text) {
        WatchpointParse parsed = parse_watchpoint(text, debugger_symbols, 16);
        ASSERT_TRUE(parsed.watchpoint) << text << ": " << parsed.error;
        add_watchpoint(std::move(*parsed.watchpoint));
    }
};

// 4000 LD HL,C100 / LD BC,0398 / OTIR / IN A,(99) / LD HL,C200 / LD B,2 / INIR / LD A,7 /
// LD (0100),A / HALT; port 98 takes what OTIR sends, ports 98 and 99 read 5A; 0000-1FFF is
// read-only, as a ROM is.
std::vector<uint8_t> sent;
void port_fixture() {
    poke(0x4000, {0x21, 0x00, 0xC1, 0x01, 0x98, 0x03, 0xED, 0xB3, 0xDB, 0x99, 0x21, 0x00,
                  0xC2, 0x06, 0x02, 0xED, 0xB2, 0x3E, 0x07, 0x32, 0x00, 0x01, 0x76});
    // Marking page 0 read-only makes the store to 0100 a store into ROM, which the watchpoint case
    // on address 100 checks still reports the byte 7.
    current_pages[0].read_only = page_rom;
    poke(0xC100, {0x11, 0x22, 0x33});
    sent.clear();
    // Every byte OTIR sends to port 98 is recorded in sent.
    port_out_table[0x98] = [](uint8_t v) { sent.push_back(v); };
    // Both ports read 5A, which is the value the IN and INIR watchpoint cases expect.
    port_in_table[0x98] = port_in_table[0x99] = [] { return uint8_t{0x5A}; };
    cpu_state.pc = 0x4000;
    // The stack is set at F000, away from the program and the data at C100 and C200.
    cpu_state.sp = 0xF000;
}

TEST_F(Tracing, WatchpointsStopAfterTheAccessAndRecordIt) {
    struct Case {
        const char* name;
        bool ports;  // the port fixture, else the assembly program
        const char* watch;
        WatchKind kind;
        uint16_t address;
        uint8_t value;
        uint16_t instruction;
        uint16_t pc;  // where the processor stands after the stop
    };
    const Case cases[] = {
        // tick: 4020 LD HL,COUNT / 4023 INC (HL) / 4024 LD A,(TOTAL) / 4027 ADD A,(HL) / 4028
        // LD (TOTAL),A / 402B RET; start clears COUNT at 4015.
        {"the first write", false, "W COUNT", WatchKind::write, 0xC000, 0, 0x4015, 0x4018},
        {"a write with a condition", false, "w COUNT if (COUNT) == 3", WatchKind::write, 0xC000, 3,
         0x4023, 0x4024},
        {"a read by an operand", false, "WR COUNT", WatchKind::read, 0xC000, 0, 0x4023, 0x4024},
        {"a read by a load", false, "WR TOTAL if A == 6", WatchKind::read, 0xC001, 6, 0x4024,
         0x4027},
        {"a range", false, "W COUNT-TOTAL if (TOTAL) == 3", WatchKind::write, 0xC001, 3, 0x4028,
         0x402B},
        // The CALL at again (401B) pushes 401E below F380.
        {"the stack's high byte", false, "W F37F", WatchKind::write, 0xF37F, 0x40, 0x401B, 0x4020},
        {"the stack's low byte", false, "W F37E", WatchKind::write, 0xF37E, 0x1E, 0x401B, 0x4020},
        // OTIR at 4006 sends 11 22 33 one step per dispatch; INIR at 400F fills C200-C201 at once.
        {"an out", true, "OUT 98", WatchKind::out, 0x98, 0x11, 0x4006, 0x4006},
        {"an out with a condition", true, "OUT 98 if B == 0", WatchKind::out, 0x98, 0x33, 0x4006,
         0x4008},
        {"a read by a block step", true, "WR C102", WatchKind::read, 0xC102, 0x33, 0x4006, 0x4008},
        {"an in", true, "IN 99", WatchKind::in, 0x99, 0x5A, 0x4008, 0x400A},
        {"a port range", true, "IN 90-98", WatchKind::in, 0x98, 0x5A, 0x400F, 0x4011},
        {"a write by a whole block", true, "W C201", WatchKind::write, 0xC201, 0x5A, 0x400F,
         0x4011},
        {"a store into ROM shows the byte stored", true, "W 100", WatchKind::write, 0x0100, 7,
         0x4013, 0x4016},
    };
    // Watchpoints are global, so each case starts from a fresh SetUp and its own program.
    for (const Case& c : cases) {
        SetUp();
        if (c.ports) port_fixture();
        else load_ticks();
        watch(c.watch);
        // A watched access stops after its instruction: the first write to COUNT is by the
        // instruction at 4015, and the processor stands at 4018. OTIR is the exception: it works
        // one byte per dispatch, so its first OUT stops with pc still at 4006. With the condition
        // B == 0, B counts 3, 2, 1, 0, so the stop is on the third byte 33, after which OTIR ends
        // and pc is 4008.
        ASSERT_TRUE(run_to_stop()) << c.name;
        EXPECT_EQ(last_stop, StopKind::watchpoint) << c.name;
        ASSERT_TRUE(last_watch_stop) << c.name;
        EXPECT_EQ(last_watch_stop->kind, c.kind) << c.name;
        EXPECT_EQ(last_watch_stop->address, c.address) << c.name;
        EXPECT_EQ(last_watch_stop->value, c.value) << c.name;
        EXPECT_EQ(last_watch_stop->instruction, c.instruction) << c.name;
        EXPECT_EQ(cpu_state.pc, c.pc) << c.name;
    }
}

TEST_F(Tracing, EachInstructionFormShowsItsAccess) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;  // at 4000, followed by HALT
        const char* watch;
        uint16_t address;
        uint8_t value;
    };
    // IX=C010 IY=C020 HL=C030 DE=C040 BC=C050 SP=F000 A=77; C011 holds 8.
    const Case cases[] = {
        {"LD (IX+d),A", {0xDD, 0x77, 0x05}, "W C000-C0FF", 0xC015, 0x77},
        {"LD (IY-d),B", {0xFD, 0x70, 0xFE}, "W C000-C0FF", 0xC01E, 0xC0},
        {"LD (IX+d),n", {0xDD, 0x36, 0x03, 0x42}, "W C000-C0FF", 0xC013, 0x42},
        {"INC (IX+d)", {0xDD, 0x34, 0x01}, "W C000-C0FF", 0xC011, 9},
        {"SET 0,(IX+d)", {0xDD, 0xCB, 0x02, 0xC6}, "W C000-C0FF", 0xC012, 1},
        {"BIT 0,(IY+d) reads", {0xFD, 0xCB, 0x00, 0x46}, "WR C000-C0FF", 0xC020, 0},
        {"BIT 0,(IY+d) writes nothing",
         {0xFD, 0xCB, 0x00, 0x46, 0x77},
         "W C000-C0FF",
         0xC030,
         0x77},
        {"LD (nn),IX high byte", {0xDD, 0x22, 0x00, 0xC1}, "W C101", 0xC101, 0xC0},
        {"LD (nn),BC", {0xED, 0x43, 0x00, 0xC1}, "W C100-C101", 0xC100, 0x50},
        {"LD BC,(nn)", {0xED, 0x4B, 0x11, 0xC0}, "WR C000-C0FF", 0xC011, 8},
        {"RRD", {0xED, 0x67}, "W C030", 0xC030, 0x70},
        {"LD A,(BC)", {0x0A}, "WR C050", 0xC050, 0},
        {"PUSH IX", {0xDD, 0xE5}, "W EFFF", 0xEFFF, 0xC0},
        {"EX (SP),IY", {0xFD, 0xE3}, "WR F000", 0xF000, 0},
        {"RST 20h", {0xE7}, "W EFFE", 0xEFFE, 0x01},
        {"CALL NZ taken", {0xC4, 0x10, 0x40}, "W EFFE", 0xEFFE, 0x03},
        {"CALL Z not taken", {0xCC, 0x10, 0x40, 0x77}, "W EFF0-F001", 0xC030, 0x77},
    };
    // Every case runs from a fresh state and its own code, since the watchpoints from the previous
    // case would otherwise still be set.
    for (const Case& c : cases) {
        SetUp();
        poke(0x4000, c.code);
        // The HALT after the code ends a case that raises no stop.
        ram[0x4000 + c.code.size()] = 0x76;
        // The HALT at 4010 is the target of both CALL cases.
        ram[0x4010] = 0x76;
        // C011 holds 8 so INC (IX+1) writes 9 and LD BC,(C011) reads 8.
        ram[0xC011] = 8;
        // A fresh CpuState clears F, so Z is clear: CALL NZ is taken and CALL Z is not. With AF
        // 7700, A is 77, which RRD turns into 70 at C030 while that byte is 0.
        cpu_state = CpuState{};
        cpu_state.ix = 0xC010, cpu_state.iy = 0xC020, cpu_state.hl = 0xC030;
        cpu_state.de = 0xC040, cpu_state.bc = 0xC050, cpu_state.sp = 0xF000;
        cpu_state.af = 0x7700;
        cpu_state.pc = 0x4000;
        watch(c.watch);
        // A case whose access is not watched reaches a LD (HL),A, watched as well.
        watch("W C030");
        ASSERT_TRUE(run_to_stop()) << c.name;
        ASSERT_TRUE(last_watch_stop) << c.name;
        // For the cases that end in 77, the first stop must be the LD (HL),A store to C030; a stop
        // from the instruction under test would record another address. In the other cases the
        // numbers follow from the registers. IX+5 gives C015, and IY-2 gives C01E. The RST at 4000
        // pushes the return address 4001, so its low byte 01 lands at EFFE, while PUSH IX writes
        // its high byte C0 at EFFF.
        EXPECT_EQ(last_watch_stop->address, c.address) << c.name;
        EXPECT_EQ(last_watch_stop->value, c.value) << c.name;
    }
}

TEST_F(Tracing, AWatchedCVariableStopsWithItsNameAndLine) {
    // The C program's symbols come from its .cdb and .noi files; the line and routine names in the
    // expected text come from them.
    load_counter();
    // counter++ is LD HL,_counter / INC (HL) at 401A, line 23 of bump.
    watch("W counter if counter == 5");
    ASSERT_TRUE(run_to_stop());
    ASSERT_TRUE(last_watch_stop);
    EXPECT_EQ(describe_watch_hit(*last_watch_stop, debugger_symbols),
              "write C000 (counter) = 05 by 401A (bump+0x3, counter.c:23)");
    // Resumed, the next stop is the next write with the condition true.
    ram[0xC000] = 0;
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(ram[0xC000], 5);
    EXPECT_EQ(watchpoints[0].hits, 2u);
}

TEST_F(Tracing, HitCountsAndTheEnabledFlag) {
    load_ticks();
    watch("W COUNT");
    watch("WR TOTAL");
    // With a hit count of 4, the watchpoint stops only on its fourth matching write: the clearing
    // write at start, then three increments, so COUNT holds 3.
    watchpoints[0].hit_count = 4;
    // The read watchpoint on TOTAL is off, so it cannot stop the run before the write watchpoint's
    // fourth hit.
    set_watchpoint_enabled(1, false);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(last_watch_stop->index, 0u);
    EXPECT_EQ(ram[0xC000], 3) << "the clearing write and three increments";
    set_watchpoint_enabled(0, false);
    // Once no watchpoint is enabled, the trace hook is taken away, so the processor runs its plain
    // loop.
    EXPECT_EQ(trace_hook.before, nullptr) << "nothing enabled: the processor looks at nothing";
    set_watchpoint_enabled(1, true);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(last_watch_stop->index, 1u);
    // Removing the one enabled watchpoint also removes the hook, and the 100 slices that follow
    // must run without a stop.
    remove_watchpoint(1);
    EXPECT_EQ(trace_hook.before, nullptr);
    for (int slice = 0; slice < 100; ++slice) run_slice();
    EXPECT_FALSE(cpu_state.breakpoint_hit);
}

TEST_F(Tracing, WatchpointTextErrorsNameTheirCause) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"X C000", "not a watchpoint"},  {"W", "W needs an address"},
        {"W nowhere", "'nowhere'"},      {"W C000-nowhere", "'nowhere'"},
        {"IN 100", "a port is 0 to FF"}, {"W C000 if A ==", "bad condition"},
    };
    for (const auto& c : cases) {
        const WatchpointParse parsed = parse_watchpoint(c.text, debugger_symbols, 16);
        EXPECT_FALSE(parsed.watchpoint) << c.text;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.text << ": " << parsed.error;
    }
    // The range is written high to low and is stored low to high. Keywords and register names are
    // accepted in lower case; the condition text is kept as it was written.
    const WatchpointParse range = parse_watchpoint("out 9F-98 IF a != 0", debugger_symbols, 16);
    ASSERT_TRUE(range.watchpoint) << range.error;
    EXPECT_EQ(range.watchpoint->first, 0x98);
    EXPECT_EQ(range.watchpoint->last, 0x9F);
    EXPECT_EQ(range.watchpoint->condition_text, "a != 0");
}

// ---- steps ----------------------------------------------------------------------------------

TEST_F(Tracing, StepsOnTheAssemblyProgram) {
    struct Case {
        const char* name;
        const char* from;  // a breakpoint to run to first
        void (*start)();
        const char* to;
        int count_change;  // increments of COUNT on the way
    };
    // From again, stepping over the CALL runs all of tick, so COUNT goes up by one. From tick+4,
    // after the INC (HL), stepping out adds nothing. Stepping out from tick itself still runs the
    // increment on the way back.
    const Case cases[] = {
        {"over a call", "again", start_step_over, "again+3", 1},
        {"over a plain instruction", "tick", start_step_over, "tick+3", 0},
        {"out of the routine", "tick+4", start_step_out, "again+3", 0},
        {"out from the routine's first line", "tick", start_step_out, "again+3", 1},
        {"to an address", "again", [] { start_run_to(static_cast<uint16_t>(symbol("tick") + 4)); },
         "tick+4", 1},
    };
    for (const Case& c : cases) {
        SetUp();
        load_ticks();
        add_breakpoint(at(symbol(c.from)));
        // The run goes to the breakpoint first, and clearing it then keeps it from stopping the
        // step as well.
        ASSERT_TRUE(run_to_stop()) << c.name;
        clear_breakpoints();
        const uint8_t count = ram[0xC000];
        c.start();
        ASSERT_TRUE(run_to_stop()) << c.name;
        EXPECT_EQ(last_stop, StopKind::step) << c.name;
        EXPECT_EQ(cpu_state.pc, symbol(c.to))
            << c.name << ": " << debugger_symbols.describe(cpu_state.pc);
        EXPECT_EQ(ram[0xC000], count + c.count_change) << c.name;
        EXPECT_EQ(active_step(), StepKind::none) << c.name;
        // A finished step removes its trace hook as well as its step kind.
        EXPECT_EQ(trace_hook.before, nullptr) << c.name << ": the step's look ends with it";
    }
}

// 4000 CALL 4010 / 4003 HALT; 4010 CALL 4020 / 4013 RET; 4020 LD BC,0020 / LD HL,C000 /
// LD DE,C100 / LDIR / RET, one interrupt arriving during the copy; the routine at 0038 counts
// into C200 and returns with EI / RETI.
bool interrupt_wanted = false;
void nested_fixture() {
    poke(0x4000, {0xCD, 0x10, 0x40, 0x76});
    poke(0x4010, {0xCD, 0x20, 0x40, 0xC9});
    poke(0x4020, {0x01, 0x20, 0x00, 0x21, 0x00, 0xC0, 0x11, 0x00, 0xC1, 0xED, 0xB0, 0xC9});
    poke(0x0038, {0xF5, 0x3A, 0x00, 0xC2, 0x3C, 0x32, 0x00, 0xC2, 0xF1, 0xFB, 0xED, 0x4D});
    cpu_state.pc = 0x4000;
    cpu_state.sp = 0xF000;
    // Interrupts are enabled in mode 1, so an interrupt runs the routine at 0038.
    cpu_state.interrupts_enabled = 1;
    cpu_state.interrupt_mode = 1;
    interrupt_wanted = false;
    // The line reports a wanted interrupt once and then clears it, so each request gives exactly
    // one interrupt.
    interrupt_line = [] {
        const bool now = interrupt_wanted;
        interrupt_wanted = false;
        return now;
    };
}

TEST_F(Tracing, StepsCountDepthThroughNestingAndInterrupts) {
    nested_fixture();
    start_step_over();  // over the CALL at 4000: through two levels, the copy and an interrupt
    // One slice runs before the interrupt is asked for, so it arrives while the step over is
    // already under way.
    run_slice();
    interrupt_wanted = true;
    ASSERT_TRUE(run_to_stop());
    // The step ends at 4003 only after both nested returns, even though the interrupt pushed and
    // popped its own frame in between.
    EXPECT_EQ(cpu_state.pc, 0x4003);
    EXPECT_EQ(ram[0xC200], 1) << "the interrupt came on the way";
    EXPECT_EQ(cpu_state.bc, 0) << "the whole copy ran";

    SetUp();
    nested_fixture();
    // The LDIR is at 4029, after the three 3-byte loads from 4020.
    add_breakpoint(at(0x4029));  // the LDIR
    ASSERT_TRUE(run_to_stop());
    clear_breakpoints();
    start_step_over();
    run_slice();
    interrupt_wanted = true;
    ASSERT_TRUE(run_to_stop());
    // Stepping over the repeating LDIR runs every repetition and the interrupt routine, and stops
    // at the RET after it.
    EXPECT_EQ(cpu_state.pc, 0x402B) << "over the repeating block, not into the interrupt";
    EXPECT_EQ(cpu_state.bc, 0);
    // Each step out leaves one level: first to 4013 in the routine at 4010, then to 4003 after the
    // outer CALL.
    start_step_out();
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(cpu_state.pc, 0x4013);
    start_step_out();
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(cpu_state.pc, 0x4003);
}

TEST_F(Tracing, AStopOfAnotherKindEndsAStep) {
    load_ticks();
    add_breakpoint(at(symbol("again")));
    ASSERT_TRUE(run_to_stop());
    // This breakpoint lies inside the routine being stepped over, so it stops first and cancels
    // the step.
    add_breakpoint(at(symbol("tick") + 3));
    start_step_over();
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(last_stop, StopKind::breakpoint);
    EXPECT_EQ(cpu_state.pc, symbol("tick") + 3);
    EXPECT_EQ(active_step(), StepKind::none);
}

TEST_F(Tracing, StepsByCLine) {
    struct Case {
        const char* name;
        uint16_t from;
        bool over;
        uint16_t to;
        int line;
    };
    // bump: 4017 line 23, 401B line 24, 4026 line 25, 402A line 26 (RET); main_loop's loop:
    // 403B line 33 (CALL bump), 403E line 35 (JR 403B).
    const Case cases[] = {
        {"into the next line", 0x4017, false, 0x401B, 24},
        {"into past a jump", 0x401B, false, 0x4026, 25},
        {"into a called function", 0x403B, false, 0x4017, 23},
        {"into the caller on return", 0x402A, false, 0x403E, 35},
        {"over a call", 0x403B, true, 0x403E, 35},
        {"over back to the loop's line", 0x403E, true, 0x403B, 33},
    };
    for (const Case& c : cases) {
        SetUp();
        load_counter();
        add_breakpoint(at(c.from));
        ASSERT_TRUE(run_to_stop()) << c.name;
        clear_breakpoints();
        // Both starts return false when no C line records are loaded, hence the ASSERT.
        ASSERT_TRUE(c.over ? start_line_step_over(debugger_symbols)
                           : start_line_step_into(debugger_symbols))
            << c.name;
        ASSERT_TRUE(run_to_stop()) << c.name;
        EXPECT_EQ(cpu_state.pc, c.to) << c.name;
        const SourceLine* line = debugger_symbols.c_line_at(cpu_state.pc);
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(line->line, c.line) << c.name;
    }
    SetUp();
    load_ticks();
    // ticks loads only a .sym file with no C lines, so the line step refuses to start and installs
    // no hook.
    EXPECT_FALSE(start_line_step_into(debugger_symbols)) << "no line records";
    EXPECT_EQ(trace_hook.before, nullptr);
}

// ---- call stack -------------------------------------------------------------------------------

TEST_F(Tracing, TheCallStackFollowsCallsInterruptsAndReturns) {
    nested_fixture();
    set_call_stack_tracking(true);
    add_breakpoint(at(0x4029));
    ASSERT_TRUE(run_to_stop());
    // At the LDIR two calls are open: 4000 to 4010, and 4010 to 4020.
    ASSERT_EQ(call_stack.size(), 2u);
    EXPECT_EQ(call_stack[0].call_site, 0x4000);
    EXPECT_EQ(call_stack[0].routine, 0x4010);
    EXPECT_EQ(call_stack[1].return_address, 0x4013);
    // The frame is F000 less the two return addresses of 2 bytes each that the calls pushed.
    EXPECT_EQ(call_stack[1].frame, 0xF000 - 4);
    EXPECT_EQ(describe_frame(call_stack[1], debugger_symbols), "4020 from 4010");

    clear_breakpoints();
    // This breakpoint is inside the interrupt routine, which the interrupt asked for below
    // reaches.
    add_breakpoint(at(0x0039));
    run_slice();
    interrupt_wanted = true;
    ASSERT_TRUE(run_to_stop());
    ASSERT_EQ(call_stack.size(), 3u);
    EXPECT_EQ(call_stack[2].kind, CallFrame::Kind::interrupt);
    EXPECT_EQ(call_stack[2].routine, 0x0038);
    // The return address is the LDIR's own address, because the interrupt came between its
    // repetitions.
    EXPECT_EQ(call_stack[2].return_address, 0x4029) << "inside the copy";

    clear_breakpoints();
    add_breakpoint(at(0x4013));
    ASSERT_TRUE(run_to_stop());
    // RETI in the interrupt routine and the RET at the end of the routine at 4020 each took their
    // frames, leaving the outer call.
    ASSERT_EQ(call_stack.size(), 1u) << "RETI and RET took their frames";
    set_call_stack_tracking(false);
    // Turning tracking off empties the stack and removes the hook.
    EXPECT_TRUE(call_stack.empty());
    EXPECT_EQ(trace_hook.before, nullptr);
}

TEST_F(Tracing, TheCallStackNamesCRoutinesAndLines) {
    load_counter();
    set_call_stack_tracking(true);
    add_breakpoint(at(0x4026));
    ASSERT_TRUE(run_to_stop());
    ASSERT_EQ(call_stack.size(), 1u);
    EXPECT_EQ(describe_frame(call_stack[0], debugger_symbols),
              "4017 (bump, counter.c:23) from 403B (main_loop+0x10, counter.c:33)");
    // The RET of each round took its frame.
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(call_stack.size(), 1u);
}

// ---- the machine is the same ----------------------------------------------------------------

TEST_F(Tracing, TheTracedLoopRunsTheProgramsAsThePlainLoopDoes) {
    const struct {
        const char* name;
        void (*start)();
    } cases[] = {
        {"assembly", [] { load_ticks(); }},
        {"C", [] { load_counter(); }},
        {"nesting, a block move and interrupts", nested_fixture},
        {"port blocks", port_fixture},
    };
    for (const auto& c : cases) {
        CpuState plain;
        std::vector<uint8_t> plain_ram;
        // The plain run always comes first, so plain and plain_ram are filled before the traced
        // run is compared with them.
        for (const bool traced : {false, true}) {
            SetUp();
            c.start();
            if (traced) {
                // Looked at, never stopped.
                set_call_stack_tracking(true);
                // A is 8 bits wide, so A == 0x100 is never true: every access is looked at and
                // none stops.
                watch("W 0-FFFF if A == 0x100");
                watch("IN 0-FF if A == 0x100");
            }
            for (int slice = 0; slice < 3000; ++slice) {
                // A request every 97 slices reaches the processor through the interrupt_line that
                // nested_fixture installs.
                if (slice % 97 == 0) interrupt_wanted = true;
                run_slice();
            }
            EXPECT_FALSE(cpu_state.breakpoint_hit) << c.name;
            if (!traced) {
                plain = cpu_state;
                plain_ram.assign(ram, ram + sizeof ram);
                continue;
            }
            // Registers, instruction count, cycle balance and all of RAM must match, so looking at
            // the accesses changes neither timing nor results.
            EXPECT_EQ(snapshot_registers(cpu_state), snapshot_registers(plain)) << c.name;
            EXPECT_EQ(cpu_state.instruction_count, plain.instruction_count) << c.name;
            EXPECT_EQ(cpu_state.cycle_balance, plain.cycle_balance) << c.name;
            EXPECT_TRUE(std::equal(plain_ram.begin(), plain_ram.end(), ram)) << c.name;
        }
    }
}

// ---- the command box ----------------------------------------------------------------------------

int resumes = 0;
// A held machine whose step is the processor's; it counts the runs the box starts.
DebugTarget held_target() {
    // The fifth callable counts resumes, so a test can tell which commands gave the machine back
    // to run.
    return {&cpu_state, step_instruction, [] {}, [] {}, [] { ++resumes; }, [] { return false; }};
}

TEST_F(Tracing, TheCommandBoxKeepsTheLists) {
    load_ticks();
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"W COUNT", "W1 set"},
        {"ba tick if A == 1", "B1 set"},
        {"IN 98-99", "W2 set"},
        {"L",
         "B1 4020 (tick) if A == 1, hits 0\nW1 write C000 (COUNT), hits 0\nW2 in 98-99, hits 0"},
        {"WT 1", "W1 write C000 (COUNT), hits 0, off\n"},
        {"BT *", "B1 4020 (tick) if A == 1, hits 0, off"},
        {"BD 2", "no entry '2' in the list"},
        {"W nowhere", "'nowhere'"},
        {"BA tick if A =", "bad condition"},
        {"WD *", "B1 4020 (tick)"},
        {"BD 1", "no breakpoints or watchpoints"},
        {"SL", "no C line records are loaded"},
    };
    for (const auto& c : cases) {
        // Each line acts on the lists left by the lines before it. After BT turns B1 off there is
        // no entry 2 to delete. WD * removes every watchpoint, leaving only B1, and BD 1 then
        // leaves both lists empty.
        const CommandResult result = execute_command_line(c.line, held_target());
        EXPECT_NE(result.message.find(c.message), std::string::npos)
            << c.line << ": " << result.message;
    }
    EXPECT_EQ(resumes, 0) << "none of these runs the machine";
}

TEST_F(Tracing, TheCommandBoxStepsAndRuns) {
    load_ticks();
    // The machine runs to again; the breakpoint is then deleted so it cannot stop the cases that
    // follow.
    execute_command_line("BA again", held_target());
    execute_command_line("G", held_target());
    ASSERT_TRUE(run_to_stop());
    execute_command_line("BD 1", held_target());
    execute_command_line("W TOTAL", held_target());
    // The watchpoint on TOTAL is toggled off right after it is added.
    execute_command_line("WT 1", held_target());
    const struct {
        const char* line;
        const char* to;
        bool runs;  // the box gives the machine back; false: it stepped itself
    } cases[] = {
        {"SO", "again+3", true}, {"SO", "again", false}, {"T tick+4", "tick+4", true},
        {"SR", "again+3", true}, {"SO", "again", false}, {"G", "tick+0xB", true},
    };
    for (const auto& c : cases) {
        // The watchpoint on TOTAL, off until then, stops the last run after its store.
        if (std::string(c.line) == "G") execute_command_line("WT 1", held_target());
        resumes = 0;
        // SO from again runs over the CALL, while SO from again+3 steps one instruction by itself
        // and lands on again without a run. G stops after the store to TOTAL at tick+8, which is 3
        // bytes long, so the pc is tick+0xB.
        const CommandResult result = execute_command_line(c.line, held_target());
        if (c.runs) {
            // A command that gives the machine back asks for the pages to be hidden; the run
            // itself happens in run_to_stop.
            EXPECT_EQ(result.pages, CommandResult::Pages::hide) << c.line;
            ASSERT_TRUE(run_to_stop()) << c.line;
        }
        EXPECT_EQ(resumes, c.runs ? 1 : 0) << c.line;
        EXPECT_EQ(cpu_state.pc, symbol(c.to))
            << c.line << ": " << debugger_symbols.describe(cpu_state.pc);
    }
    EXPECT_EQ(last_stop, StopKind::watchpoint);
}

}  // namespace
}  // namespace kelvo
