# Runs `velmor chat` with lines on standard input, as a pipe gives them, and
# checks the replies and the end of the chat at /quit.
# Usage: cmake "-DRUN=runner|args" -DPROGRAM=velmor.exe -DBRAIN=demo.vlf -P check_chat.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" run "${RUN}")
set(input "${CMAKE_CURRENT_BINARY_DIR}/chat-input.txt")
file(WRITE "${input}" "my name is Zed\r\nwhat is my name?\n/fact NAME\n/quit\nhello\n")
execute_process(COMMAND ${run} "${PROGRAM}" chat --seed 1 "${BRAIN}"
  INPUT_FILE "${input}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
file(REMOVE "${input}")
string(REPLACE "\r" "" out "${out}")
set(expected "Hello! I'm Wren, the demo brain of Velmor. What's your name? (Say \"my name is ...\")\n"
             "Nice to meet you, Zed!\nYour name is Zed.\nNAME = Zed\n")
string(JOIN "" expected ${expected})
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "velmor chat (exit ${rc}) printed:\n${out}\nexpected:\n${expected}\nstandard error:\n${err}")
endif()
message(STATUS "velmor chat answered each line and ended at /quit")
