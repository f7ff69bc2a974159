# Runs a libFuzzer target for a fixed time on a fresh corpus made of copies of the seed files,
# and fails when the fuzzer reports a finding.
#
#   cmake -DFUZZER=path -DSEED_FOLDERS="dir|dir..." -DCORPUS=dir -DFINDINGS=dir -DSECONDS=60
#         -P run_fuzzer.cmake
foreach(name FUZZER SEED_FOLDERS CORPUS FINDINGS SECONDS)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "run_fuzzer.cmake: -D${name}=... is missing")
  endif()
endforeach()

# The corpus starts from the seeds alone at every run. Copies are named after their folder as
# well ("g-pal8.bmp"), since folders may hold files of the same name, and are made writable,
# since libFuzzer replaces corpus files by smaller ones with the same coverage.
file(REMOVE_RECURSE "${CORPUS}")
file(MAKE_DIRECTORY "${CORPUS}" "${FINDINGS}")
string(REPLACE "|" ";" folders "${SEED_FOLDERS}")
set(seedCount 0)
foreach(folder IN LISTS folders)
  get_filename_component(prefix "${folder}" NAME)
  file(GLOB seeds LIST_DIRECTORIES false "${folder}/*")
  foreach(seed IN LISTS seeds)
    get_filename_component(name "${seed}" NAME)
    file(COPY_FILE "${seed}" "${CORPUS}/${prefix}-${name}")
    file(CHMOD "${CORPUS}/${prefix}-${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
    math(EXPR seedCount "${seedCount} + 1")
  endforeach()
endforeach()
if(seedCount EQUAL 0)
  message(FATAL_ERROR "run_fuzzer.cmake: no seed files in ${SEED_FOLDERS}")
endif()
message(STATUS "${seedCount} seed files in ${CORPUS}")

# With a memory limit the fuzzer runs inside a control group of that size (where one can be made).
set(wrapper "")
if(DEFINED MEMORY_GROUP AND NOT MEMORY_GROUP STREQUAL "")
  set(wrapper "${GROUP_WRAPPER}" "${MEMORY_GROUP}")
endif()

# The mutations follow a fixed seed, so that a run here repeats what any other machine ran in
# the same time (a faster one runs further along the same sequence) and a finding can be
# reproduced; longer runs from other seeds are fuzz/long_run.sh's work. One input may take up
# to 30 s: the readers' work budgets allow about a tenth of a second of drawing in the release
# build, which the sanitizers and the coverage counters make 30 to 80 times slower, and
# libFuzzer runs an input twice when it looks for leaks.
if(NOT DEFINED FUZZ_SEED)
  set(FUZZ_SEED 1)
endif()
if(NOT DEFINED INPUT_TIMEOUT)
  set(INPUT_TIMEOUT 30)
endif()
execute_process(
  COMMAND ${wrapper} "${FUZZER}" -seed=${FUZZ_SEED} -max_total_time=${SECONDS}
          -rss_limit_mb=2048 -timeout=${INPUT_TIMEOUT} -print_final_stats=1 "-artifact_prefix=${FINDINGS}/"
          "${CORPUS}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} reported a finding (exit ${result}); its input is in ${FINDINGS}")
endif()
