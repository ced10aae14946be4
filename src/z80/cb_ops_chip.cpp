// The CB, DD CB and FD CB tables of the chip model. DD CB and FD CB differ only in the register
// that formed the address, so their handlers are shared.
#include "z80/cb_ops.h"

namespace kelvo::z80 {

constexpr std::array<handler, 256> cb_table_chip =
    make_cb_table<chip>(std::make_index_sequence<256>());
constexpr std::array<indexed_bit_handler, 256> ddcb_table_chip =
    make_indexed_table<chip>(std::make_index_sequence<256>());
constexpr std::array<indexed_bit_handler, 256> fdcb_table_chip = ddcb_table_chip;

}  // namespace kelvo::z80
