// The processor's two port tables, its interrupt line, and their unwired state.
#include "z80/z80.h"

namespace kelvo {

port_out_handler port_out_table[256];
port_in_handler port_in_table[256];
interrupt_line_handler interrupt_line = no_interrupt;

bool no_interrupt() { return false; }

void unwired_out(uint8_t) {}

uint8_t unwired_in() { return 0xFF; }

void reset_port_tables() {
    for (auto& entry : port_out_table) entry = unwired_out;
    for (auto& entry : port_in_table) entry = unwired_in;
    interrupt_line = no_interrupt;
}

namespace {
// Every port is unwired from program start, before anything is wired.
const bool ports_unwired_at_start = (reset_port_tables(), true);
}  // namespace

}  // namespace kelvo
