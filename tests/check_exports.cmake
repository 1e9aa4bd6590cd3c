# Compares the dynamic symbols a library defines with the expected list.
# Usage: cmake -DLIB=libvelmor.so -DEXPECTED=exports.txt -P check_exports.cmake
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>": keep the names of text and data symbols.
  if(line MATCHES "^[0-9a-fA-F]+ [TtDdBbRrVvWw] ([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    # The loader's own markers are not exports of ours.
    if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND actual "${name}")
    endif()
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/compare_export_list.cmake)
velmor_compare_export_list("${actual}" ${EXPECTED} ${LIB})
message(STATUS "export table matches (${CMAKE_ARGC} args)")
