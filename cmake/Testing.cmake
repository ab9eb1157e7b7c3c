# GoogleTest is built from Debian's source package with this build's own
# compiler, so the same tests run natively and under Wine.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# probex_test(name SOURCES ... [LINKS ...] [DEPENDS staged targets ...] [TIMEOUT s] [LABELS ...])
# A failing test's name leads to its file: a test of the root tests/ folder is
# named after its file (tests/sim_run_test.cpp: sim_run_tests); a component's
# tests start with the component's target name and live in its tests/ folder
# (portwright_unit_tests: portwright/tests/).
# DEPENDS names the staged modules and programs the test loads or runs, so
# they are built (and staged) before it.
# Tests see where the staged tree and the sources are through compile
# definitions PROBEX_STAGE_DIR and PROBEX_SOURCE_DIR (paths as this build's
# programs see them), and PROBEX_MODULE_SUFFIX / PROBEX_EXE_SUFFIX.
function(probex_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LINKS;LABELS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE probex_interfaces probex_testsupport GTest::gtest GTest::gmock GTest::gtest_main ${T_LINKS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${PROBEX_BUILD};${T_LABELS}")
endfunction()
