// The command box: command lines (parsing and their effect), hot keys, the swallowing of typed
// characters, and pausing a machine that runs toward a breakpoint, against a recording machine.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "flat_memory.h"

namespace kelvo {
namespace {

// A machine that records what the command box does to it. Its step moves PC on by three and
// changes BC, as a CALL-free instruction would.
struct FakeMachine {
    CpuState cpu{};
    bool running = false;
    std::vector<std::string> calls;
};
FakeMachine fake;

// Appends the call's name and tags it " while running" when it comes before pause has cleared
// running, so the expected lists show ordering: a command that pauses first records "pause while
// running" and then a plain "step" or "reset".
void record(const char* what) {
    fake.calls.push_back(std::string(what) + (fake.running ? " while running" : ""));
}

// The callbacks follow the target's aggregate order: step, reset, pause, resume, then the running
// query. They capture nothing and reach the shared fake, so reset_fake must run before each case.
DebugTarget fake_target() {
    return {&fake.cpu,
            [] {
                record("step");
                // The cast keeps PC in 16 bits, so a step from FFFE lands on 0001. From the usual
                // 4000 it lands on 4003, which the F7 key case expects as the new listing start.
                fake.cpu.pc = static_cast<uint16_t>(fake.cpu.pc + 3);
                // Changing BC as well as PC lets the snapshot test check that exactly those two
                // registers show as changed.
                fake.cpu.bc = 0xBEEF;
            },
            [] {
                record("reset");
                // Reset only zeroes PC; the breakpoint and slice length stay as they were, which
                // is why the RESET line cases expect the start values.
                fake.cpu.pc = 0;
            },
            [] {
                record("pause");
                fake.running = false;
            },
            [] {
                record("resume");
                fake.running = true;
            },
            [] { return fake.running; }};
}

// The start values let each case show that a command left a field alone. start_listing is an
// address no command line in the table sets.
constexpr uint32_t start_breakpoint = no_breakpoint;
constexpr int32_t start_slice = default_slice_length;
constexpr int32_t start_listing = 0x1234;

// Besides the fake itself, this resets the listing globals the command box reads.
// next_line_address 1237 is where Down moves the listing and where F8 puts its breakpoint.
void reset_fake() {
    // Assigning a fresh object clears the call log and running flag left by the previous case.
    fake = {};
    fake.cpu.breakpoint = start_breakpoint;
    fake.cpu.slice_length = start_slice;
    fake.cpu.pc = 0x4000;
    disassembly_start = start_listing;
    next_line_address = 0x1237;
}

using Pages = CommandResult::Pages;

// One command line and everything it should leave behind: listing start, breakpoint, slice length,
// calls, repaint request and page visibility.
struct LineCase {
    const char* line;
    int32_t listing;  // disassembly_start afterwards
    uint32_t breakpoint;
    int32_t slice_length;
    std::vector<std::string> calls;
    bool repaint;
    Pages pages;
};

// clang-format off
const LineCase line_cases[] = {
    {"U 4000", 0x4000, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"u 4000", 0x4000, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"  U    4000   ignored words\t", 0x4000, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U 0x4000", 0x4000, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U +ff", 0xFF, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U 10000", 0x10000, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U -1", -1, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U 12zz", 0x12, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U zz", 0, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U 123456789", INT32_MAX, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"U -123456789", INT32_MIN, start_breakpoint, start_slice, {}, true, Pages::keep},
    {"B 0038", start_listing, 0x38, start_slice, {"resume"}, false, Pages::hide},
    {"b 38", start_listing, 0x38, start_slice, {"resume"}, false, Pages::hide},
    {"B 10000", start_listing, 0x10000, start_slice, {"resume"}, false, Pages::hide},
    {"B xyz", start_listing, 0, start_slice, {"resume"}, false, Pages::hide},
    {"SPEED 7.16", start_listing, start_breakpoint, 248, {}, false, Pages::keep},
    {"speed 3.58", start_listing, start_breakpoint, 124, {}, false, Pages::keep},
    {"SPEED 1", start_listing, start_breakpoint, 34, {}, false, Pages::keep},
    {"SPEED +1E1", start_listing, start_breakpoint, 347, {}, false, Pages::keep},
    {"SPEED 7,16", start_listing, start_breakpoint, 243, {}, false, Pages::keep},
    {"SPEED -1", start_listing, start_breakpoint, 1, {}, false, Pages::keep},
    {"SPEED fast", start_listing, start_breakpoint, 1, {}, false, Pages::keep},
    {"SPEED 576.1", start_listing, start_breakpoint, 20000, {}, false, Pages::keep},
    {"SPEED 1e300", start_listing, start_breakpoint, 20000, {}, false, Pages::keep},
    {"SPEED nan", start_listing, start_breakpoint, 1, {}, false, Pages::keep},
    {"RESET", start_listing, start_breakpoint, start_slice, {"reset"}, true, Pages::keep},
    {"reset now", start_listing, start_breakpoint, start_slice, {"reset"}, true, Pages::keep},
    // Ignored: a command word without its argument, unknown or partial words, nothing at all.
    {"U", start_listing, start_breakpoint, start_slice, {}, false, Pages::keep},
    {"B   ", start_listing, start_breakpoint, start_slice, {}, false, Pages::keep},
    {"SPEED", start_listing, start_breakpoint, start_slice, {}, false, Pages::keep},
    {"LIST 4000", start_listing, start_breakpoint, start_slice, {}, false, Pages::keep},
    {"UU 4000", start_listing, start_breakpoint, start_slice, {}, false, Pages::keep},
    {"RESETX", start_listing, start_breakpoint, start_slice, {}, false, Pages::keep},
    {"\t ", start_listing, start_breakpoint, start_slice, {}, false, Pages::keep},
};
// clang-format on

TEST(CommandLine, WordsArgumentsAndTheirEffects) {
    // The table pins down the parsing. Addresses are hexadecimal with or without 0x, reading stops
    // at the first non-hex character ("12zz" gives 12), and out-of-range values saturate to
    // INT32_MAX or INT32_MIN. An unparsable B address becomes 0 and still resumes. SPEED scales
    // the slice length with the rate: 1 gives 34, 3.58 gives 124, 7.16 gives 248 and 10 gives 347,
    // while "7,16" reads as 7 and gives 243. The result is clamped to 1..20000, so negative,
    // non-numeric and nan rates give 1, and 576.1 or 1e300 give 20000.
    for (const LineCase& c : line_cases) {
        // A fresh fake per case keeps one command's calls or settings from leaking into the next.
        reset_fake();
        const CommandResult result = execute_command_line(c.line, fake_target());
        EXPECT_EQ(disassembly_start, c.listing) << c.line;
        EXPECT_EQ(fake.cpu.breakpoint, c.breakpoint) << c.line;
        EXPECT_EQ(fake.cpu.slice_length, c.slice_length) << c.line;
        EXPECT_EQ(fake.calls, c.calls) << c.line;
        EXPECT_EQ(result.repaint, c.repaint) << c.line;
        EXPECT_EQ(result.pages, c.pages) << c.line;
        // Only hot keys choose a page; a command line never does.
        EXPECT_FALSE(result.activate_page) << c.line;
    }
}

// Every command that writes the machine first pauses one that runs toward a breakpoint; the
// window then shows its pages again, except for B, which runs on toward the new address.
TEST(CommandLine, PausesAMachineRunningTowardABreakpoint) {
    // Expected calls in order and the page visibility afterwards. Lines the box ignores neither
    // pause nor change the pages.
    struct Case {
        const char* line;
        std::vector<std::string> calls;
        Pages pages;
        // clang-format off
    } cases[] = {
        {"RESET", {"pause while running", "reset"}, Pages::show},
        {"U 100", {"pause while running"}, Pages::show},
        {"SPEED 7.16", {"pause while running"}, Pages::show},
        {"B 38", {"pause while running", "resume"}, Pages::hide},
        {"FOO", {}, Pages::keep},
        {"U", {}, Pages::keep},
    };
    // clang-format on
    for (const Case& c : cases) {
        reset_fake();
        // With running set, record tags every call made before pause, which proves the pause came
        // first.
        fake.running = true;
        const CommandResult result = execute_command_line(c.line, fake_target());
        EXPECT_EQ(fake.calls, c.calls) << c.line;
        EXPECT_EQ(result.pages, c.pages) << c.line;
    }
}

// One key press: text is what the box held before it, running is the fake's state, and swallow is
// the expected swallow_input_text afterwards. The table shows hot keys act only in an empty box;
// after text, or for a key that is no hot key, nothing happens and nothing is swallowed.
struct KeyCase {
    const char* name;
    int key;
    const char* text;  // the box's text before the key
    bool running;
    int32_t listing;
    uint32_t breakpoint;
    std::vector<std::string> calls;
    bool swallow;
    CommandResult expected;
};

// The expected result of a key. page stays empty for every key that does not switch pages.
CommandResult result_of(bool repaint, bool empty_input, Pages pages,
                        std::optional<DebuggerPage> page = std::nullopt) {
    CommandResult r;
    r.repaint = repaint;
    r.empty_input = empty_input;
    r.pages = pages;
    r.activate_page = page;
    return r;
}

// clang-format off
const KeyCase key_cases[] = {
    {"Up moves back one byte", vk_up, "", false, start_listing - 1, start_breakpoint, {}, true,
     result_of(true, false, Pages::keep)},
    {"Down moves to the second line", vk_down, "", false, 0x1237, start_breakpoint, {}, true,
     result_of(true, false, Pages::keep)},
    {"1 shows the CPU page", vk_1, "", false, start_listing, start_breakpoint, {}, true,
     result_of(false, false, Pages::keep, DebuggerPage::cpu)},
    {"2 shows the Memory page", vk_2, "", false, start_listing, start_breakpoint, {}, true,
     result_of(false, false, Pages::keep, DebuggerPage::memory)},
    {"3 shows the Sprites page", vk_3, "", false, start_listing, start_breakpoint, {}, true,
     result_of(false, false, Pages::keep, DebuggerPage::sprites)},
    {"4 shows the FDC page", vk_4, "", false, start_listing, start_breakpoint, {}, true,
     result_of(false, false, Pages::keep, DebuggerPage::fdc)},
    {"F7 steps and lists from the new PC", vk_f7, "", false, 0x4003, start_breakpoint, {"step"},
     true, result_of(true, false, Pages::keep)},
    {"F8 runs to the second line without repainting", vk_f8, "", false, start_listing, 0x1237,
     {"resume"}, true, result_of(false, false, Pages::keep)},
    {"F7 while running pauses first", vk_f7, "", true, 0x4003, start_breakpoint,
     {"pause while running", "step"}, true, result_of(true, false, Pages::show)},
    {"F8 while running pauses before moving the breakpoint", vk_f8, "", true, start_listing,
     0x1237, {"pause while running", "resume"}, true, result_of(false, false, Pages::show)},
    {"Up while running only scrolls", vk_up, "", true, start_listing - 1, start_breakpoint, {},
     true, result_of(true, false, Pages::keep)},
    {"a key that is no hot key", 'U', "", false, start_listing, start_breakpoint, {}, false,
     CommandResult{}},
    {"Enter in an empty box", vk_return, "", false, start_listing, start_breakpoint, {}, false,
     CommandResult{}},
    {"a hot key typed after text", vk_4, "U ", false, start_listing, start_breakpoint, {}, false,
     CommandResult{}},
    {"F7 after text", vk_f7, "U", false, start_listing, start_breakpoint, {}, false,
     CommandResult{}},
    {"Enter runs the line and empties the box", vk_return, "U 4000", false, 0x4000,
     start_breakpoint, {}, true, result_of(true, true, Pages::keep)},
    {"Enter on an unknown word still empties the box", vk_return, "HELLO", false, start_listing,
     start_breakpoint, {}, true, result_of(false, true, Pages::keep)},
    {"Enter on B hides the pages", vk_return, "B 38", false, start_listing, 0x38, {"resume"},
     true, result_of(false, true, Pages::hide)},
};
// clang-format on

TEST(CommandBox, KeysInAnEmptyBoxAndAfterText) {
    for (const KeyCase& c : key_cases) {
        // Each case runs with the flag set and cleared beforehand, so the key must set or clear it
        // itself rather than leave a stale value.
        for (const bool swallow_before : {false, true}) {
            reset_fake();
            fake.running = c.running;
            ZodidazState form;
            form.swallow_input_text = swallow_before;
            const CommandResult r = input_key_down(form, c.key, c.text, fake_target());
            EXPECT_EQ(disassembly_start, c.listing) << c.name;
            EXPECT_EQ(fake.cpu.breakpoint, c.breakpoint) << c.name;
            EXPECT_EQ(fake.calls, c.calls) << c.name;
            EXPECT_EQ(form.swallow_input_text, c.swallow) << c.name;
            // input_change must report the same flag; the typing test relies on it to drop the
            // character a hot key typed into the box.
            EXPECT_EQ(input_change(form), c.swallow) << c.name;
            EXPECT_EQ(r.repaint, c.expected.repaint) << c.name;
            EXPECT_EQ(r.empty_input, c.expected.empty_input) << c.name;
            EXPECT_EQ(r.pages, c.expected.pages) << c.name;
            EXPECT_EQ(r.activate_page, c.expected.activate_page) << c.name;
        }
    }
}

TEST(CommandBox, StepTakesTheSnapshotBeforeTheInstruction) {
    reset_fake();
    fake.cpu.af = 0x1111;
    fake.cpu.bc = 0x2222;
    fake.cpu.sp = 0xF000;
    fake.cpu.ix = 0x3333;
    ZodidazState form;
    input_key_down(form, vk_f7, "", fake_target());

    // The values the registers held before the step, in the snapshot's order: AF, BC, two left at
    // zero, SP, IX, one left at zero, then PC at 4000.
    const RegisterValues before = {0x1111, 0x2222, 0, 0, 0xF000, 0x3333, 0, 0x4000};
    EXPECT_EQ(form.register_snapshot, before);
    const RegisterValues now = snapshot_registers(fake.cpu);
    // Only BC and PC may differ from the snapshot, because the fake step writes only those. A
    // snapshot taken after the step would show no change at all.
    for (int r = snap_af; r <= snap_pc; ++r) {
        const bool changed = r == snap_bc || r == snap_pc;
        EXPECT_EQ(form.register_snapshot[r] != now[r], changed) << "register " << r;
    }
}

TEST(CommandBox, UpStopsAtZero) {
    reset_fake();
    ZodidazState form;
    // Up at 0, or at a negative start, leaves the start unchanged rather than moving below zero.
    for (const int32_t start : {0, -5}) {
        disassembly_start = start;
        input_key_down(form, vk_up, "", fake_target());
        EXPECT_EQ(disassembly_start, start);
    }
}

TEST(CommandBox, DownStaysOnAnUnknownFirstInstruction) {
    use_flat_ram();
    reset_fake();
    poke(0x5000, {0xED, 0x77, 0x00});
    disassembly_start = 0x5000;
    // Down uses next_line_address from the last listing, so the listing is rebuilt after every
    // poke. When the first instruction is unknown, that address is the start itself and Down stays
    // put.
    disassembly_listing();
    ZodidazState form;
    input_key_down(form, vk_down, "", fake_target());
    EXPECT_EQ(disassembly_start, 0x5000);

    poke(0x5000, {0x01, 0x00, 0x00});  // LD BC,0000: the next line is three bytes on
    disassembly_listing();
    input_key_down(form, vk_down, "", fake_target());
    EXPECT_EQ(disassembly_start, 0x5003);
}

// Typing "1 U 4000" key by key: the first 1 switches pages and is swallowed, the rest is typed.
TEST(CommandBox, TypingACommandAfterAHotKey) {
    reset_fake();
    ZodidazState form;
    std::string box;
    // Imitates the edit box: the key handler sees the text from before the keystroke, and then the
    // character is appended. The box is cleared when the key was swallowed or when the result asks
    // for an empty box.
    auto type = [&](int key, char typed) {
        const CommandResult r = input_key_down(form, key, box, fake_target());
        // Enter passes 0 because it adds no character to the box.
        if (typed) box += typed;
        if (input_change(form)) box.clear();
        if (r.empty_input) box.clear();
        return r;
    };
    EXPECT_EQ(type(vk_1, '1').activate_page, DebuggerPage::cpu);
    EXPECT_EQ(box, "");
    for (const char c : std::string("U 4000")) {
        // Once the box holds text, even characters that are hot keys in an empty box (the digits
        // of 4000) are typed and do not switch pages.
        EXPECT_FALSE(type(c, c).activate_page) << "key " << c;
    }
    EXPECT_EQ(box, "U 4000");
    EXPECT_TRUE(type(vk_return, 0).repaint);
    EXPECT_EQ(box, "");
    EXPECT_EQ(disassembly_start, 0x4000);
}

}  // namespace
}  // namespace kelvo
