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

# The demo cartridge zipped, alone and beside another image: the same run, the same picture.
file(REMOVE_RECURSE ${WORK}/zipped)
file(MAKE_DIRECTORY ${WORK}/zipped)
file(COPY ${DEMO} DESTINATION ${WORK}/zipped)
file(WRITE ${WORK}/zipped/other.rom "not this one")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK}/one.zip --format=zip demo.rom
                WORKING_DIRECTORY ${WORK}/zipped)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK}/two.zip --format=zip demo.rom other.rom
                WORKING_DIRECTORY ${WORK}/zipped)
expect_failure("two cartridges in one archive" --rom ${WORK}/two.zip --frames 1)
expect_failure("no such member" --rom ${WORK}/two.zip:missing.rom --frames 1)
expect_failure("wrong-size member" --rom ${WORK}/two.zip:other.rom --frames 1)
expect_failure("no disk in the archive" --disk ${WORK}/one.zip --frames 1)
foreach(archive one.zip two.zip:demo.rom)
  file(REMOVE ${WORK}/zipped.png)
  execute_process(COMMAND ${RUNNER} --rom ${WORK}/${archive} --frames 60 --depth 16 --press 30:SPACE,LSHIFT:5
                          --type 40:AB\\n --screenshot ${WORK}/zipped.png
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zipped demo run (${archive}) failed (${rc}):\n${out}${err}")
  endif()
  # The line names the entry, as it names a plain file.
  if(NOT out MATCHES "^cartridge demo.rom \\(Plain, 16 KB\\)\n")
    message(FATAL_ERROR "the cartridge from ${archive} is not named:\n${out}")
  endif()
  file(SHA256 ${WORK}/shot.png plain)
  file(SHA256 ${WORK}/zipped.png zipped)
  if(NOT plain STREQUAL zipped)
    message(FATAL_ERROR "the demo from ${archive} shows another picture than the plain file")
  endif()
endforeach()
# The cartridge's type is guessed from its content unless --mapper names it.
function(expect_cartridge line)
  execute_process(COMMAND ${RUNNER} ${ARGN} --frames 1 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^cartridge ${line}\n")
    message(FATAL_ERROR "expected 'cartridge ${line}' (${rc}):\n${out}${err}")
  endif()
endfunction()
# Its writes tie ASCII 16K with ASCII 8K (one goes to 6800h), so the line says it is a guess.
expect_cartridge("ascii16.rom \\(ASCII 16K, 48 KB\\); the type is a guess: --mapper TYPE chooses another \\(plain, ascii8, ascii16, konami, konami-scc\\)"
                 --rom ${Z80}/ascii16.rom)
expect_cartridge("ascii16.rom \\(ASCII 16K, 48 KB\\)" --mapper ascii16 --rom ${Z80}/ascii16.rom)
expect_cartridge("konami.rom \\(Konami, 48 KB\\)" --rom ${Z80}/konami.rom)
expect_cartridge("konami_scc.rom \\(ASCII 8K, 48 KB\\)" --mapper ascii8 --rom ${Z80}/konami_scc.rom)
