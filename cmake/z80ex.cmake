# Debian's libz80ex (package libz80ex-dev): the reference Z80 that the exerciser's expected values
# and the speed comparison of bench-z80 come from. Defines the imported target `z80ex`.
if(NOT TARGET z80ex)
  find_path(Z80EX_INCLUDE_DIR z80ex/z80ex.h)
  # The static library, so that calls into it cost what calls into our own core cost.
  find_library(Z80EX_LIBRARY NAMES libz80ex.a z80ex)
  if(NOT Z80EX_INCLUDE_DIR OR NOT Z80EX_LIBRARY)
    message(FATAL_ERROR "libz80ex not found (z80ex/z80ex.h and libz80ex): "
                        "install it with 'apt-get install libz80ex-dev'")
  endif()
  add_library(z80ex UNKNOWN IMPORTED GLOBAL)
  set_target_properties(z80ex PROPERTIES IMPORTED_LOCATION ${Z80EX_LIBRARY}
                                         INTERFACE_INCLUDE_DIRECTORIES ${Z80EX_INCLUDE_DIR})
endif()
