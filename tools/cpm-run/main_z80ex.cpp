// cpm-run-z80ex: the same CP/M environment as cpm-run on Debian's libz80ex, the reference Z80
// that the exerciser's expected values come from. Ports read 0xFF and ignore writes, as the
// unwired ports of Kelvo's core do.
#include <z80ex/z80ex.h>

#include "cpm.h"

using namespace kelvo;

namespace {

uint8_t memory[65536];

Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void*) { return memory[address]; }
void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void*) {
    memory[address] = value;
}
Z80EX_BYTE read_port(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void write_port(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE read_interrupt_vector(Z80EX_CONTEXT*, void*) { return 0xFF; }

run_totals run_on_z80ex() {
    Z80EX_CONTEXT* cpu = z80ex_create(read_memory, nullptr, write_memory, nullptr, read_port,
                                      nullptr, write_port, nullptr, read_interrupt_vector, nullptr);
    z80ex_reset(cpu);
    z80ex_set_reg(cpu, regPC, tpa_start);
    z80ex_set_reg(cpu, regSP, initial_sp);

    run_totals totals;
    for (;;) {
        // Between prefix bytes `pc` points inside an instruction, never at the entry.
        if (z80ex_last_op_type(cpu) == 0) {
            if (z80ex_get_reg(cpu, regPC) == bdos_entry) {
                const uint16_t bc = z80ex_get_reg(cpu, regBC);
                if (!cpm_bdos(memory, bc & 0xFF, z80ex_get_reg(cpu, regDE))) break;
                const uint16_t sp = z80ex_get_reg(cpu, regSP);
                z80ex_set_reg(cpu, regPC, memory[sp] | memory[static_cast<uint16_t>(sp + 1)] << 8);
                z80ex_set_reg(cpu, regSP, static_cast<uint16_t>(sp + 2));
                continue;
            }
        }
        totals.t_states += z80ex_step(cpu);
        ++totals.instructions;
    }
    z80ex_destroy(cpu);
    return totals;
}

}  // namespace

int main(int argc, char** argv) {
    return cpm_main(argc, argv, "cpm-run-z80ex", {}, memory, run_on_z80ex);
}
