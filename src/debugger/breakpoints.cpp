// The breakpoint list and the address map the processor reads it through.
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/stops.h"

namespace kelvo {

// Entries are found by position, so erasing one shifts the index of every later entry.
std::vector<Breakpoint> breakpoints;
// Position in `breakpoints` of the entry that made the last stop; breakpoints_changed clears it
// because a list change may shift that position.
std::optional<size_t> last_breakpoint_stop;

namespace {

// One bit per 16-bit address in 8192 bytes: address 0x4003 is bit 3 of byte 0x800.
std::array<uint8_t, 0x10000 / 8> address_map{};

// The position of the last stop: the run that resumes from it starts with the instruction it
// stopped before, which must run rather than stop again.
struct Position {
    uint16_t pc = 0;
    uint32_t instruction_count = 0;
    bool set = false;
};
Position stopped_at;

// Called by the processor before an instruction at a marked address.
bool breakpoint_test(uint16_t pc) {
    // A resumed run would test the same instruction again; the unchanged instruction count shows
    // nothing has run since the stop.
    if (stopped_at.set && stopped_at.pc == pc &&
        stopped_at.instruction_count == cpu_state.instruction_count)
        return false;
    for (size_t k = 0; k < breakpoints.size(); ++k) {
        Breakpoint& b = breakpoints[k];
        if (!b.enabled || b.address != pc) continue;
        if (b.condition && !b.condition->holds(cpu_state)) continue;
        ++b.hits;
        // A hit_count of 3 lets the first two matching hits pass and stops on the third; 0 or 1
        // stops on the first.
        if (b.hits < b.hit_count) continue;
        last_breakpoint_stop = k;
        last_stop = StopKind::breakpoint;
        last_watch_stop.reset();
        cancel_step();
        note_stop_position();
        return true;
    }
    return false;
}

}  // namespace

void note_stop_position() { stopped_at = {cpu_state.pc, cpu_state.instruction_count, true}; }

void breakpoints_changed() {
    // The map is rebuilt from the enabled entries alone, so a disabled or removed entry leaves no
    // bit set.
    address_map.fill(0);
    bool any = false;
    for (const Breakpoint& b : breakpoints) {
        if (!b.enabled) continue;
        address_map[b.address >> 3] |= static_cast<uint8_t>(1u << (b.address & 7));
        any = true;
    }
    breakpoint_hook.test = breakpoint_test;
    // With no enabled entry the map is null.
    breakpoint_hook.map = any ? address_map.data() : nullptr;
    last_breakpoint_stop.reset();
}

size_t add_breakpoint(Breakpoint breakpoint) {
    breakpoints.push_back(std::move(breakpoint));
    breakpoints_changed();
    return breakpoints.size() - 1;
}

void set_first_breakpoint(Breakpoint breakpoint) {
    if (breakpoints.empty()) breakpoints.push_back(std::move(breakpoint));
    else breakpoints.front() = std::move(breakpoint);
    breakpoints_changed();
}

void remove_breakpoint(size_t index) {
    if (index >= breakpoints.size()) return;
    breakpoints.erase(breakpoints.begin() + static_cast<std::ptrdiff_t>(index));
    breakpoints_changed();
}

void set_breakpoint_enabled(size_t index, bool enabled) {
    if (index >= breakpoints.size()) return;
    breakpoints[index].enabled = enabled;
    breakpoints_changed();
}

void clear_breakpoints() {
    breakpoints.clear();
    // Forgetting the last stop lets a new breakpoint at that address stop there.
    stopped_at = {};
    breakpoints_changed();
}

std::string register_line(const CpuState& cpu) {
    char text[96];
    // Eight fields of seven characters and seven spaces make 63 characters, well within the
    // buffer.
    std::snprintf(text, sizeof text,
                  "AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X PC=%04X", cpu.af, cpu.bc,
                  cpu.de, cpu.hl, cpu.ix, cpu.iy, cpu.sp, cpu.pc);
    return text;
}

}  // namespace kelvo
