// The ED table of the `spec` model.
#include "z80/ed_ops.h"

namespace kelvo::z80 {

constexpr std::array<handler, 256> ed_table_spec =
    make_ed_table<spec>(std::make_index_sequence<256>());

}  // namespace kelvo::z80
