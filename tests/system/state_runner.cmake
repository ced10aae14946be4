# kelvo-run's save states and input recordings, through the real executable: a run saved and
# loaded half way ends as the uninterrupted run; a replay of a recorded run gives the same
# frames and the same machine; bad state files and recordings end the run with a message.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run what)
  execute_process(COMMAND ${RUNNER} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

function(expect_failure what pattern)
  execute_process(COMMAND ${RUNNER} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "^kelvo-run: .*${pattern}")
    message(FATAL_ERROR "${what}: expected a failure naming '${pattern}', got ${rc}:\n${out}${err}")
  endif()
endfunction()

function(expect_same a b what)
  file(SHA256 ${a} first)
  file(SHA256 ${b} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "${what}: ${a} and ${b} differ")
  endif()
endfunction()

# Typing and a held key after the cartridge starts; the whole machine is saved at the end.
set(input --press 160:SPACE,LSHIFT:5 --press 200:JOY1-LEFT,JOY1-A:12 --type 170:HELLO\\n)

run("uninterrupted run" --rom ${DEMO} --frames 300 ${input} --save-state 150:${WORK}/half.kst
    --save-state 300:${WORK}/straight.kst --screenshot ${WORK}/straight.png --record ${WORK}/input.kir)
file(SIZE ${WORK}/straight.kst size)
if(size GREATER 102400)
  message(FATAL_ERROR "a state of the demo is ${size} bytes")
endif()

# Loaded half way, with the rest of the same input shifted by the 150 frames already run.
run("run from the saved state" --rom ${DEMO} --load-state ${WORK}/half.kst --frames 150
    --press 10:SPACE,LSHIFT:5 --press 50:JOY1-LEFT,JOY1-A:12 --type 20:HELLO\\n
    --save-state 150:${WORK}/loaded.kst --screenshot ${WORK}/loaded.png)
expect_same(${WORK}/straight.kst ${WORK}/loaded.kst "state after save and load")
expect_same(${WORK}/straight.png ${WORK}/loaded.png "picture after save and load")

# The recording replays without any input given; the machine ends exactly as recorded.
run("replay" --rom ${DEMO} --replay ${WORK}/input.kir --save-state 300:${WORK}/replayed.kst
    --screenshot ${WORK}/replayed.png)
expect_same(${WORK}/straight.kst ${WORK}/replayed.kst "state after the replay")
expect_same(${WORK}/straight.png ${WORK}/replayed.png "picture after the replay")

# A replay without --frames runs as long as the recording, and its end picture is the last
# frame's: typing that ends after frame 300 shows on it.
run("longer recording" --rom ${DEMO} --frames 340 --type 310:ABC --record ${WORK}/long.kir
    --screenshot ${WORK}/long.png)
run("longer replay" --rom ${DEMO} --replay ${WORK}/long.kir --screenshot ${WORK}/long-replayed.png)
expect_same(${WORK}/long.png ${WORK}/long-replayed.png "end picture of a replay longer than 300 frames")

# Without the input, the run must differ: the check above can fail.
run("run without input" --rom ${DEMO} --frames 300 --save-state 300:${WORK}/idle.kst)
file(SHA256 ${WORK}/idle.kst idle)
file(SHA256 ${WORK}/straight.kst straight)
if(idle STREQUAL straight)
  message(FATAL_ERROR "the input made no difference to the machine")
endif()

file(WRITE ${WORK}/text.kst "not a state")
expect_failure("not a state" "not a Kelvo state file" --rom ${DEMO} --load-state ${WORK}/text.kst)
expect_failure("state of another cartridge" "demo.rom" --load-state ${WORK}/half.kst)
expect_failure("missing state" "missing.kst" --rom ${DEMO} --load-state ${WORK}/missing.kst)
expect_failure("state as a recording" "not a Kelvo input recording" --rom ${DEMO} --replay ${WORK}/half.kst)
expect_failure("bad --save-state" "FRAME:FILE" --rom ${DEMO} --save-state 12)
expect_failure("state past the run" "past the run's 10 frames" --rom ${DEMO} --frames 10 --save-state 11:${WORK}/late.kst)
expect_failure("unwritable state" "no-such-folder" --rom ${DEMO} --frames 2 --save-state 1:${WORK}/no-such-folder/x.kst)
