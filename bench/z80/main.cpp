// bench-z80: Z80 throughput of Kelvo's core against Debian's libz80ex on the same workload.
//
// Both cores run the workload program from the same 64 KB image of flat RAM, in alternating
// order, for several rounds in one process; the best round of each is reported. Time is the
// process's CPU time, so that other work on the machine disturbs the figures less. Our core runs
// through `run_slice`, once with long slices (the core alone) and once with the frame's slices of
// 124 T-states (as the machine runs it); libz80ex runs through `z80ex_step` with memory and port
// callbacks. Both end states must agree, or the figures mean nothing. Our core runs in both of
// its processor models, `spec` and `chip`, on the same workload.
#include <time.h>
#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

constexpr uint16_t load_address = 0x0100;
constexpr uint16_t finish_address = 0x0103;  // the HALT after the workload's last frame
constexpr uint16_t done_flag = 0xFFFE;       // its last write
constexpr uint16_t start_sp = 0xF000;
constexpr int rounds = 9;
// Long enough that the slice loop's entry and exit do not count: the core alone.
constexpr int32_t long_slice = 1'000'000;

std::vector<uint8_t> image(65536);

double cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// One timed run of the workload.
struct run_figures {
    double seconds = 0;
    uint64_t t_states = 0;  // as the core counts them: ours with the MSX wait state, z80ex without
};

// ---- Kelvo ----

void start_kelvo(int32_t slice_length, uint32_t breakpoint, CpuModel model) {
    select_cpu_model(model);
    std::memcpy(ram, image.data(), sizeof ram);
    fill_slot_with_ram(0, ram);
    select_slots(0);
    reset_port_tables();
    reset_cpu_state();
    cpu_state.pc = load_address;
    cpu_state.sp = start_sp;
    cpu_state.slice_length = slice_length;
    cpu_state.breakpoint = breakpoint;
}

// Without a breakpoint, as the machine runs: the HALT at the finish ends a slice, after which
// `pc` is past it (or still on it, if a slice ran out just before).
run_figures run_kelvo(int32_t slice_length, CpuModel model) {
    start_kelvo(slice_length, no_breakpoint, model);
    run_figures figures;
    const double start = cpu_seconds();
    do {
        run_slice();
    } while (cpu_state.pc != finish_address && cpu_state.pc != finish_address + 1);
    figures.seconds = cpu_seconds() - start;
    return figures;
}

// T-states of the workload on our core, counted slice by slice outside the timed runs.
uint64_t kelvo_t_states(CpuModel model) {
    start_kelvo(long_slice, finish_address, model);
    uint64_t t_states = 0;
    do {
        const int32_t budget = cpu_state.cycle_balance + cpu_state.slice_length;
        run_slice();
        t_states += budget - cpu_state.cycle_balance;
    } while (!cpu_state.breakpoint_hit);
    return t_states;
}

// ---- libz80ex ----

uint8_t z80ex_memory[65536];
bool z80ex_done;

Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void*) {
    return z80ex_memory[address];
}
void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void*) {
    z80ex_memory[address] = value;
    if (address == done_flag) z80ex_done = true;
}
Z80EX_BYTE read_port(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void write_port(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE read_interrupt_vector(Z80EX_CONTEXT*, void*) { return 0xFF; }

Z80EX_CONTEXT* start_z80ex() {
    std::memcpy(z80ex_memory, image.data(), sizeof z80ex_memory);
    Z80EX_CONTEXT* cpu = z80ex_create(read_memory, nullptr, write_memory, nullptr, read_port,
                                      nullptr, write_port, nullptr, read_interrupt_vector, nullptr);
    z80ex_reset(cpu);
    z80ex_set_reg(cpu, regPC, load_address);
    z80ex_set_reg(cpu, regSP, start_sp);
    z80ex_done = false;
    return cpu;
}

run_figures run_z80ex() {
    Z80EX_CONTEXT* cpu = start_z80ex();
    run_figures figures;
    const double start = cpu_seconds();
    while (!z80ex_done) figures.t_states += z80ex_step(cpu);
    figures.seconds = cpu_seconds() - start;
    z80ex_destroy(cpu);
    return figures;
}

// Whole instructions of the workload (a z80ex step ends on a prefix too), outside the timed runs.
uint64_t count_instructions() {
    Z80EX_CONTEXT* cpu = start_z80ex();
    uint64_t instructions = 0;
    while (!z80ex_done) {
        z80ex_step(cpu);
        if (z80ex_last_op_type(cpu) == 0) ++instructions;
    }
    z80ex_destroy(cpu);
    return instructions;
}

// ---- Report ----

double best_seconds(const std::vector<run_figures>& runs) {
    return std::min_element(runs.begin(), runs.end(),
                            [](const auto& a, const auto& b) { return a.seconds < b.seconds; })
        ->seconds;
}

double median_seconds(std::vector<run_figures> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2].seconds;
}

void report(const char* name, const std::vector<run_figures>& runs, uint64_t instructions) {
    const double best = best_seconds(runs);
    std::printf("%-26s %7.1f M instructions/s %8.1f M T-states/s  (best %.4f s, median %.4f s)\n",
                name, instructions / best / 1e6, runs[0].t_states / best / 1e6, best,
                median_seconds(runs));
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : KELVO_WORKLOAD;
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), {}};
    if (program.empty() || program.size() > image.size() - load_address) {
        std::fprintf(stderr, "bench-z80: cannot use the workload %s\n", path);
        return 1;
    }
    std::copy(program.begin(), program.end(), image.begin() + load_address);

    std::vector<run_figures> long_slices, frame_slices, chip_long_slices, chip_frame_slices,
        reference;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that neither core always runs on a warm or a cold cache.
        if (round % 2 == 0) reference.push_back(run_z80ex());
        long_slices.push_back(run_kelvo(long_slice, CpuModel::spec));
        frame_slices.push_back(run_kelvo(default_slice_length, CpuModel::spec));
        chip_long_slices.push_back(run_kelvo(long_slice, CpuModel::chip));
        chip_frame_slices.push_back(run_kelvo(default_slice_length, CpuModel::chip));
        if (round % 2 == 1) reference.push_back(run_z80ex());
    }

    // Same program, same result: the whole memory after a run on each core, in each model.
    const uint64_t instructions = count_instructions();
    uint64_t t_states = 0, chip_t_states = 0;
    for (const CpuModel model : {CpuModel::spec, CpuModel::chip}) {
        (model == CpuModel::spec ? t_states : chip_t_states) = kelvo_t_states(model);
        if (std::memcmp(ram, z80ex_memory, sizeof ram) != 0) {
            std::fprintf(stderr, "bench-z80: the two cores finished with different memory (%s)\n",
                         model == CpuModel::spec ? "spec" : "chip");
            return 1;
        }
    }
    select_cpu_model(CpuModel::spec);
    for (auto* runs : {&long_slices, &frame_slices})
        for (auto& run : *runs) run.t_states = t_states;
    for (auto* runs : {&chip_long_slices, &chip_frame_slices})
        for (auto& run : *runs) run.t_states = chip_t_states;

    std::printf(
        "workload: %llu instructions, %llu T-states with the MSX wait state (%llu without), "
        "best of %d rounds\n",
        static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(t_states),
        static_cast<unsigned long long>(reference[0].t_states), rounds);
    report("kelvo, long slices", long_slices, instructions);
    report("kelvo, 124-T-state slices", frame_slices, instructions);
    report("kelvo chip, long slices", chip_long_slices, instructions);
    report("kelvo chip, 124-T-state slices", chip_frame_slices, instructions);
    report("libz80ex, z80ex_step", reference, instructions);
    const double reference_best = best_seconds(reference);
    std::printf(
        "ratio kelvo/z80ex (instructions per second): %.2f with long slices, "
        "%.2f with 124-T-state slices\n",
        reference_best / best_seconds(long_slices), reference_best / best_seconds(frame_slices));
    std::printf(
        "ratio chip/spec (instructions per second): %.2f with long slices, "
        "%.2f with 124-T-state slices\n",
        best_seconds(long_slices) / best_seconds(chip_long_slices),
        best_seconds(frame_slices) / best_seconds(chip_frame_slices));
    return 0;
}
