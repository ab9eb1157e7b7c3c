# Runs a program in ucsim's s51 to the start of a function and dumps the
# internal RAM and the XDATA there, for the tests to read the values the
# program left:  cmake -DIHX=... -DMAP=... -DSTOP=_function -DOUT=... -P RunS51.cmake
file(STRINGS "${MAP}" _rows REGEX "[0-9A-F]+  +${STOP} ")
if(NOT _rows)
  message(FATAL_ERROR "${STOP} is not in ${MAP}")
endif()
list(GET _rows 0 _row)
string(REGEX MATCH "[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]" _address "${_row}")
file(WRITE "${OUT}.commands"
  "break 0x${_address}\nrun\ndump /i iram 0 0xff 16\ndump /i xram 0 0xff 16\nquit\n")
execute_process(COMMAND s51 -b -t 8052 -c - "${IHX}"
  INPUT_FILE "${OUT}.commands" OUTPUT_FILE "${OUT}" RESULT_VARIABLE _status TIMEOUT 120)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "s51 failed on ${IHX}: ${_status}")
endif()
