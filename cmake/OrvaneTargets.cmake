# Helpers shared by every folder, so that a new source file needs no CMake edit.

set(ORVANE_WARNINGS -Wall -Wextra)

# Ninja's moc step only re-runs for the headers its last run saw, so a header added to an existing
# build tree would never be moc'ed. When a target's file list changes, drop its moc stamp so the
# next build runs moc again.
function(orvane_rerun_moc_on_new_files target)
  string(SHA1 _hash "${ARGN}")
  if(NOT "${_hash}" STREQUAL "${ORVANE_MOC_FILES_${target}}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    set(ORVANE_MOC_FILES_${target} "${_hash}" CACHE INTERNAL "file list last seen by moc")
  endif()
endfunction()

# orvane_library(<name> DEPS <targets...>)
# A library made of every .cpp/.h in the calling folder (not its subfolders). A folder with no
# sources yet becomes an INTERFACE library, so dependants can already name it.
function(orvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB _hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(_srcs)
    add_library(${name} STATIC ${_srcs} ${_hdrs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${ORVANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    orvane_rerun_moc_on_new_files(${name} ${_srcs} ${_hdrs})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# orvane_test(<name> LABEL <folder> SOURCES <files...> LIBS <targets...> [GL] [TSAN] [TIMEOUT s])
# One gtest executable registered as one ctest test labelled with its folder. GL tests carry the
# extra label "gl" and run under xvfb-run, since Qt's offscreen platform has no GL without X.
# TSAN marks concurrency tests that the ThreadSanitizer build ("tsan_tests") also runs.
function(orvane_test name)
  cmake_parse_arguments(ARG "GL;TSAN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(ORVANE_SANITIZE STREQUAL "thread" AND NOT ARG_TSAN)
    return()
  endif()
  if(ARG_GL AND NOT ORVANE_BUILD_GL_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  orvane_rerun_moc_on_new_files(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvane_test_main GTest::gtest GTest::gmock)
  if(ORVANE_SANITIZE STREQUAL "thread")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TsanSuppressions.cpp)
  endif()
  set(_labels ${ARG_LABEL})
  if(ARG_TSAN)
    list(APPEND _labels tsan)
    set_property(GLOBAL APPEND PROPERTY ORVANE_TSAN_TESTS ${name})
  endif()
  if(ARG_GL)
    list(APPEND _labels gl)
    add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${_labels}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "LP_NUM_THREADS=2;ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# orvane_bench(<name> SOURCES <files...> LIBS <targets...>)
# Every benchmark program links bench/support (support/LoadAverage.h: the load average beside its ratios).
function(orvane_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvane_bench_support benchmark::benchmark)
endfunction()

# orvane_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# With ORVANE_FUZZ (clang-16) a libFuzzer binary, registered as a ctest test labelled "fuzz" that
# runs for a few seconds. Without it, the same entry point is linked into a replay program that the
# normal test run feeds with generated garbage, so the harness never rots.
function(orvane_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZERS ${name})
  if(ORVANE_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # A fixed seed makes the run in the test suite repeatable: a machine that runs it longer or faster
    # sees the same inputs first. Longer campaigns pass their own -seed.
    add_test(NAME ${name} COMMAND ${name} -seed=20261217 -max_total_time=10 -rss_limit_mb=4096 -timeout=10)
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  else()
    target_link_libraries(${name} PRIVATE orvane_fuzz_replay)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz-replay" TIMEOUT 300)
  endif()
endfunction()
