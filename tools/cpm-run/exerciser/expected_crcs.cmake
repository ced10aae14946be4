# Runs an exerciser probe on the reference processor and writes the final exerciser source: the
# probe's source with its all-zero table replaced by the CRCs of the run, in group order.
# Arguments: ORACLE (cpm-run-z80ex), PROBE (.com), PROBE_SOURCE (.asm), OUTPUT (.asm).
execute_process(COMMAND ${ORACLE} ${PROBE}
                OUTPUT_VARIABLE run_output ERROR_VARIABLE run_error RESULT_VARIABLE run_result)
if(NOT run_result EQUAL 0)
  message(FATAL_ERROR "${ORACLE} ${PROBE} failed (${run_result}): ${run_error}")
endif()

string(REGEX MATCHALL "crc [0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]"
       crc_lines "${run_output}")
string(REGEX MATCH "Exerciser done: ([0-9]+) groups" done_line "${run_output}")
list(LENGTH crc_lines crc_count)
if(NOT done_line OR NOT crc_count EQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the reference run of ${PROBE} did not report every group:\n${run_output}")
endif()

set(table "expected_crcs:\n")
foreach(line IN LISTS crc_lines)
  string(SUBSTRING "${line}" 4 4 high)
  string(SUBSTRING "${line}" 8 4 low)
  string(APPEND table "        dw 0x${low}, 0x${high}\n")
endforeach()

file(READ ${PROBE_SOURCE} probe_source)
string(REPLACE "expected_crcs:\n        ds group_count * 4\n" "${table}" source "${probe_source}")
if(source STREQUAL probe_source)
  message(FATAL_ERROR "${PROBE_SOURCE} has no all-zero table to replace")
endif()
file(WRITE ${OUTPUT} "${source}")
