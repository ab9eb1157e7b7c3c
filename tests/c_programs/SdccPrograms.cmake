# C test programs compiled with `sdcc --debug` during the build, for the tests
# that read their debug information and run them. sdcc is a native tool on
# both builds.
#
# probex_sdcc_program(<target> SOURCE <file.c> DIR <output folder>
#                     [NAME <base name>] [OPTIONS <extra sdcc options>...])
# writes <DIR>/<NAME>.ihx, .cdb, .map, and the module's .rst beside them.
# NAME (default: the source's) copies the source under that name first, for
# file names SDCC records differently. The same memory layout as the other
# SDCC test programs: 256 bytes of XDATA from 0.
find_program(PROBEX_SDCC sdcc)

function(probex_sdcc_program target)
  cmake_parse_arguments(P "" "SOURCE;DIR;NAME" "OPTIONS" ${ARGN})
  get_filename_component(_source "${P_SOURCE}" ABSOLUTE)
  if(NOT P_NAME)
    get_filename_component(P_NAME "${_source}" NAME_WE)
  endif()
  set(_compiled "${_source}")
  set(_copy)
  get_filename_component(_source_name "${_source}" NAME_WE)
  if(NOT P_NAME STREQUAL _source_name)
    set(_compiled "${P_DIR}/${P_NAME}.c")
    set(_copy COMMAND ${CMAKE_COMMAND} -E copy "${_source}" "${_compiled}")
  endif()
  file(MAKE_DIRECTORY "${P_DIR}")
  add_custom_command(
    OUTPUT "${P_DIR}/${P_NAME}.ihx" "${P_DIR}/${P_NAME}.cdb"
    ${_copy}
    COMMAND ${PROBEX_SDCC} -mmcs51 --xram-loc 0x0 --xram-size 0x100 --debug ${P_OPTIONS}
            -o "${P_DIR}/${P_NAME}.ihx" "${_compiled}"
    DEPENDS "${_source}"
    WORKING_DIRECTORY "${P_DIR}"
    COMMENT "sdcc --debug ${P_NAME}.c"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${P_DIR}/${P_NAME}.ihx" "${P_DIR}/${P_NAME}.cdb")
endfunction()
