// The CB, DD CB and FD CB tables of the `spec` model. DD CB and FD CB differ only in the register
// that formed the address, so their handlers are shared.
#include "z80/cb_ops.h"

namespace kelvo::z80 {

constexpr std::array<handler, 256> cb_table_spec =
    make_cb_table<spec>(std::make_index_sequence<256>());
constexpr std::array<indexed_bit_handler, 256> ddcb_table_spec =
    make_indexed_table<spec>(std::make_index_sequence<256>());
constexpr std::array<indexed_bit_handler, 256> fdcb_table_spec = ddcb_table_spec;

}  // namespace kelvo::z80
