// The matrix as the processor sees it through the PPI, and its refill from the host keyboard.
#include <cstring>
#include <utility>

#include "keyboard/keyboard.h"

namespace kelvo {

KeyboardState keyboard;
std::atomic<uint8_t> held_matrix_keys[16];
std::atomic<uint8_t> typed_matrix_keys[16];

void add_held_matrix_keys() {
    for (int row = 0; row < 16; ++row)
        keyboard.key_rows[row] &=
            static_cast<uint8_t>(~(held_matrix_keys[row].load() | typed_matrix_keys[row].load()));
}
uint16_t matrix_rows_read;
uint8_t dik_row[256];
uint8_t dik_mask[256];

namespace {

void latch_port_c(uint8_t value) {
    keyboard.ppi_port_c = value;
    keyboard.key_row_select = value & 0x0F;
}

}  // namespace

void ppi_row_select_write(uint8_t value) { latch_port_c(value); }

uint8_t ppi_port_c_read() { return keyboard.ppi_port_c; }

void ppi_control_write(uint8_t value) {
    // The mode-set form (bit 7 set) would change the port directions, which are fixed on the MSX.
    if (value & 0x80) return;
    const uint8_t bit = static_cast<uint8_t>(1 << ((value >> 1) & 7));
    latch_port_c((value & 1) ? keyboard.ppi_port_c | bit : keyboard.ppi_port_c & ~bit);
}

uint8_t ppi_row_read() {
    matrix_rows_read |= static_cast<uint16_t>(1u << keyboard.key_row_select);
    return keyboard.key_rows[keyboard.key_row_select];
}

uint16_t take_matrix_rows_read() { return std::exchange(matrix_rows_read, uint16_t{0}); }

void set_key_rows(const uint8_t keys[256]) {
    std::memset(keyboard.key_rows, 0xFF, sizeof(keyboard.key_rows));
    for (int code = 0; code < 256; ++code) {
        // A loaded configuration may hold any row byte; the port decodes only four bits too.
        if (keys[code] & 0x80) keyboard.key_rows[dik_row[code] & 0x0F] &= ~dik_mask[code];
    }
}

void reset_keyboard_state() {
    keyboard = KeyboardState{};
    for (auto& row : held_matrix_keys) row.store(0);
    for (auto& row : typed_matrix_keys) row.store(0);
    matrix_rows_read = 0;
    load_default_key_map();
}

}  // namespace kelvo
