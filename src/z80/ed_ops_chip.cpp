// The ED table of the chip model.
#include "z80/ed_ops.h"

namespace kelvo::z80 {

constexpr std::array<handler, 256> ed_table_chip =
    make_ed_table<chip>(std::make_index_sequence<256>());

}  // namespace kelvo::z80
