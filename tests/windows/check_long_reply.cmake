# `velmor test` without RE2 (the Windows program) refuses to match a reply
# longer than it can match safely, says so and fails the transcript, and
# still matches the same expression against a short reply.
# Usage: cmake "-DRUN=runner|args" -DPROGRAM=velmor.exe -DDIR=folder -P check_long_reply.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" run "${RUN}")
string(REPEAT "x" 70000 long)
file(WRITE "${DIR}/long.vlf" "Velmor 9.0 Velmor-Language File\r\nFor-Mode 0,0\r\n  Response {${long}},Just Text,{},{}\r\n"
     "For-Mode 0,0\r\n  Fragment AND,0,0, {short}, {}, {}\r\n  Response {xxx},Just Text,{},{}\r\n")
file(WRITE "${DIR}/long.txt" "> long\n~ x*\n")
file(WRITE "${DIR}/short.txt" "> short\n~ x*\n")
execute_process(COMMAND ${run} "${PROGRAM}" test "${DIR}/long.vlf" "${DIR}/short.txt"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the short reply did not match (exit ${rc}):\n${out}\n${err}")
endif()
execute_process(COMMAND ${run} "${PROGRAM}" test "${DIR}/long.vlf" "${DIR}/long.txt"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 1 OR NOT "${out}${err}" MATCHES "70000 bytes is too long for a regular expression")
  message(FATAL_ERROR "velmor test (exit ${rc}) did not refuse the long reply:\n${out}\n${err}")
endif()
message(STATUS "the long reply was refused with a message, the short one matched")
