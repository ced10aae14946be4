// cpm-run: a CP/M .COM program on Kelvo's Z80 core.
//
// The program runs in long slices with the breakpoint on the BDOS entry: a stop there is a BDOS
// call (the warm boot included), which this tool services and then returns from as the RET at
// the entry would. The core is not changed for any of it; `--cpu` picks its processor model.
#include <cstdio>
#include <cstring>

#include "cpm.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

// Long slices keep the per-slice work out of the measured speed.
constexpr int32_t cpm_slice_length = 1'000'000;

run_totals run_on_kelvo() {
    fill_slot_with_ram(0, ram);
    select_slots(0);
    reset_port_tables();
    reset_cpu_state();
    cpu_state.pc = tpa_start;
    cpu_state.sp = initial_sp;
    cpu_state.slice_length = cpm_slice_length;
    cpu_state.breakpoint = bdos_entry;

    run_totals totals;
    for (;;) {
        const int32_t budget = cpu_state.cycle_balance + cpu_state.slice_length;
        const uint32_t fetches = cpu_state.instruction_count;
        run_slice();
        totals.t_states += budget - cpu_state.cycle_balance;
        totals.instructions += cpu_state.instruction_count - fetches;

        if (cpu_state.breakpoint_hit) {
            if (!cpm_bdos(ram, cpu_state.bc & 0xFF, cpu_state.de)) break;
            cpu_state.pc = read_word(cpu_state.sp);
            cpu_state.sp = static_cast<uint16_t>(cpu_state.sp + 2);
        }
    }
    return totals;
}

const cpm_options cpu_option = {
    "[--cpu spec|chip] ",
    "  --cpu MODEL  the processor model: spec (the default) or chip, the NMOS Z80 as measured\n"};

}  // namespace

// --cpu MODEL comes before the program; the rest is the environment's.
int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--cpu") == 0) {
        const char* model = argc >= 3 ? argv[2] : "";
        if (std::strcmp(model, "spec") == 0) {
            select_cpu_model(CpuModel::spec);
        } else if (std::strcmp(model, "chip") == 0) {
            select_cpu_model(CpuModel::chip);
        } else {
            std::fprintf(stderr, "cpm-run: --cpu takes spec or chip\n");
            return 2;
        }
        argv[2] = argv[0];
        return cpm_main(argc - 2, argv + 2, "cpm-run", cpu_option, ram, run_on_kelvo);
    }
    return cpm_main(argc, argv, "cpm-run", cpu_option, ram, run_on_kelvo);
}
