// The unprefixed, DD and FD tables of the `spec` model.
#include "z80/main_ops.h"

namespace kelvo::z80 {

constexpr std::array<handler, 256> main_table_spec = make_table<use_hl, spec>();
constexpr std::array<handler, 256> dd_table_spec = make_table<use_ix, spec>();
constexpr std::array<handler, 256> fd_table_spec = make_table<use_iy, spec>();

}  // namespace kelvo::z80
