# kelvo-run's command-line contract: bad input gives one line and a non-zero status; a good run
# writes the screenshot and ends with the frame/T-state/time line.
file(MAKE_DIRECTORY ${WORK})

function(expect_failure what)
  execute_process(COMMAND ${RUNNER} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${what}: expected a failure, got success\n${out}")
  endif()
  if(NOT err MATCHES "^kelvo-run: ")
    message(FATAL_ERROR "${what}: expected a kelvo-run message, got:\n${err}")
  endif()
endfunction()

expect_failure("unknown option" --bogus)
expect_failure("bad depth" --depth 24)
expect_failure("bad frames" --frames many)
expect_failure("unknown key" --press 1:NOSUCHKEY:2)
expect_failure("missing cartridge" --rom ${WORK}/missing.rom --frames 1)
file(WRITE ${WORK}/odd.rom "0123456789")
expect_failure("wrong-size cartridge" --rom ${WORK}/odd.rom --frames 1)
expect_failure("unknown mapper type" --mapper ascii32 --rom ${Z80}/ascii8.rom --frames 1)
expect_failure("mapper without a type" --mapper)
expect_failure("missing main ROM" --main-rom ${WORK}/missing-main.rom --frames 1)

file(REMOVE ${WORK}/shot.png)
execute_process(COMMAND ${RUNNER} --rom ${DEMO} --frames 60 --depth 16 --press 30:SPACE,LSHIFT:5
                        --type 40:AB\\n --screenshot ${WORK}/shot.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "demo run failed (${rc}):\n${out}${err}")
endif()
if(NOT out MATCHES "frames 60, T-states [0-9]+, host seconds [0-9.]+, [0-9.]+x real time\n$")
  message(FATAL_ERROR "unexpected last line:\n${out}")
endif()
file(READ ${WORK}/shot.png magic LIMIT 8 HEX)
if(NOT magic STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "the screenshot is not a PNG (${magic})")
endif()

# The cartridge's type is guessed from its content unless --mapper names it.
function(expect_cartridge line)
  execute_process(COMMAND ${RUNNER} ${ARGN} --frames 1 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^cartridge ${line}\n")
    message(FATAL_ERROR "expected 'cartridge ${line}' (${rc}):\n${out}${err}")
  endif()
endfunction()
expect_cartridge("ascii16.rom \\(ASCII 16K, 48 KB\\)" --rom ${Z80}/ascii16.rom)
expect_cartridge("konami_scc.rom \\(ASCII 8K, 48 KB\\)" --mapper ascii8 --rom ${Z80}/konami_scc.rom)
