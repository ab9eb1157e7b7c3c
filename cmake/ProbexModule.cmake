# Modules and programs are staged under the file names the system loads at run
# time (Hidwire.dll / Hidwire.so, no "lib" prefix), so tests exercise real look-ups.

add_custom_target(staged ALL)

# Path of the staged tree as the programs of this build see it: under Wine the
# Unix root is drive Z:.
if(WIN32)
  string(REPLACE "/" "\\\\" _stage_win "${PROBEX_STAGE_DIR}")
  set(PROBEX_STAGE_RUNTIME_DIR "Z:${_stage_win}")
  string(REPLACE "/" "\\\\" _src_win "${CMAKE_SOURCE_DIR}")
  set(PROBEX_SOURCE_RUNTIME_DIR "Z:${_src_win}")
  set(PROBEX_PATH_SEP "\\\\")
else()
  set(PROBEX_STAGE_RUNTIME_DIR "${PROBEX_STAGE_DIR}")
  set(PROBEX_SOURCE_RUNTIME_DIR "${CMAKE_SOURCE_DIR}")
  set(PROBEX_PATH_SEP "/")
endif()

function(_probex_stage target)
  foreach(dest IN LISTS ARGN)
    if(dest STREQUAL ".")
      set(dir ${PROBEX_STAGE_DIR})
    else()
      set(dir ${PROBEX_STAGE_DIR}/${dest})
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${dir}/
      VERBATIM)
  endforeach()
  add_dependencies(staged ${target})
endfunction()

# probex_module(Name SOURCES ... [LINKS ...] [STAGE dest ...] [DEF file.def])
# A run-time loaded shared library. STAGE lists folders of the staged tree
# ("." for its root).
function(probex_module name)
  cmake_parse_arguments(M "" "DEF" "SOURCES;LINKS;STAGE" ${ARGN})
  set(srcs ${M_SOURCES})
  if(WIN32 AND M_DEF)
    list(APPEND srcs ${M_DEF})
  endif()
  add_library(${name} SHARED ${srcs})
  set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
  endif()
  target_link_libraries(${name} PRIVATE probex_interfaces ${M_LINKS})
  if(NOT M_STAGE)
    set(M_STAGE ".")
  endif()
  _probex_stage(${name} ${M_STAGE})
endfunction()

# probex_program(name SOURCES ... [LINKS ...] [STAGE dest ...])
function(probex_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LINKS;STAGE" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE probex_interfaces ${P_LINKS})
  if(NOT P_STAGE)
    set(P_STAGE ".")
  endif()
  _probex_stage(${name} ${P_STAGE})
endfunction()

# probex_standin_module(target AS FileName IN folder SOURCES ... [LINKS ...]
#                       [DEFINES ...])
# A test-only module under one of the system's module file names (a stand-in
# driver, transport or tip library), in a folder of its own below the test's
# build folder: never in the staged tree.
function(probex_standin_module target)
  cmake_parse_arguments(S "" "AS;IN" "SOURCES;LINKS;DEFINES" ${ARGN})
  add_library(${target} SHARED ${S_SOURCES})
  target_link_libraries(${target} PRIVATE probex_interfaces ${S_LINKS})
  if(S_DEFINES)
    target_compile_definitions(${target} PRIVATE ${S_DEFINES})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${S_IN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${S_AS} PREFIX "" IMPORT_PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${dir} LIBRARY_OUTPUT_DIRECTORY ${dir} ARCHIVE_OUTPUT_DIRECTORY ${dir})
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX ".so")
  endif()
endfunction()
