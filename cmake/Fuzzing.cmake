# libFuzzer targets, one per fuzz/ folder of a component, built only with
# clang and -DPROBEX_FUZZ=ON. The whole tree is then compiled with the
# fuzzer's coverage hooks, AddressSanitizer and UBSan (top-level
# CMakeLists.txt), so the code under test is watched as closely as the target.
# scripts/fuzz.sh builds and runs every executable named fuzz_*; a target's
# seed inputs live in <component>/fuzz/corpus/<target>/.

# probex_fuzz_target(fuzz_name SOURCES ... [LINKS ...]), in <component>/fuzz/,
# with its seeds in corpus/fuzz_name/ beside it.
function(probex_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LINKS" ${ARGN})
  if(NOT name MATCHES "^fuzz_")
    message(FATAL_ERROR "fuzz target ${name}: the name starts with fuzz_")
  endif()
  if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    message(FATAL_ERROR "fuzz target ${name}: no seeds in ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE probex_interfaces ${F_LINKS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
