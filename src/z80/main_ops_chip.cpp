// The unprefixed, DD and FD tables of the chip model.
#include "z80/main_ops.h"

namespace kelvo::z80 {

constexpr std::array<handler, 256> main_table_chip = make_table<use_hl, chip>();
constexpr std::array<handler, 256> dd_table_chip = make_table<use_ix, chip>();
constexpr std::array<handler, 256> fd_table_chip = make_table<use_iy, chip>();

}  // namespace kelvo::z80
