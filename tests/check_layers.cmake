# Fails on an #include "..." in src/ that points up the layer order. The
# order is the README's layout table of src/ folders, bottom layer first:
# a file may include headers of its own folder and of the folders listed
# before it. A folder of src/ missing from the table fails too, so that the
# table stays the one place the order is written.
#
# Given the object files of src/ (OBJECTS_FILE, one path a line) and nm
# (NM), it also
# fails on a symbol that an object needs and that an object of a folder
# above its own defines: the layers hold at link level, not only for
# includes (a class declared low may not keep its code high). A folder is
# the path component after the last "/src/" of an object's path. Only
# strong definitions count: inline functions and templates are emitted
# weak wherever they are used, and belong to no folder. Nor do a class's
# type information and its name (_ZTI, _ZTS): the compiler emits them with
# the class's first virtual function, but they are read wherever the class
# is known (the undefined-behaviour sanitizer's type checks, dynamic_cast,
# exceptions), so they belong to the header's layer, as the includes do.
# Usage: cmake -DREADME=README.md -DSRC=src [-DNM=nm -DOBJECTS_FILE=list]
#        -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${README}" OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "usage: cmake -DREADME=README.md -DSRC=src [-DNM=nm -DOBJECTS_FILE=list] -P check_layers.cmake")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

# The table: the rows after the header row that starts with "| `src/` folder",
# up to the first line that is no table row.
file(STRINGS "${README}" readme_lines)
set(layers "")
set(in_table FALSE)
foreach(line IN LISTS readme_lines)
  if(line MATCHES "^\\| `src/` folder")
    set(in_table TRUE)
  elseif(in_table)
    if(NOT line MATCHES "^\\|")
      break()
    endif()
    if(line MATCHES "^\\| `src/([A-Za-z0-9_]+)/?` \\|")
      list(APPEND layers "${CMAKE_MATCH_1}")
    elseif(NOT line MATCHES "^\\|[-| :]+$")
      message(FATAL_ERROR "${README}: a row of the layout table names no src/ folder: ${line}")
    endif()
  endif()
endforeach()
list(LENGTH layers layer_count)
if(layer_count EQUAL 0)
  message(FATAL_ERROR "${README}: no layout table of src/ folders (a header row starting with \"| `src/` folder\")")
endif()

set(faults "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SRC}" "${SRC}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${SRC}/${folder}" AND NOT folder IN_LIST layers)
    string(APPEND faults "\n  src/${folder}/ is not in the README's layout table")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cc" "${SRC}/*.c" "${SRC}/*.inc" "${SRC}/*.def")
set(include_count 0)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" own "${source}")
  list(FIND layers "${own}" own_rank)
  if(own_rank LESS 0)
    continue()  # a file directly in src/, or a folder reported above
  endif()
  file(STRINGS "${SRC}/${source}" lines)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      math(EXPR include_count "${include_count} + 1")
      set(target "${CMAKE_MATCH_1}")
      # Only paths into a layer count; public headers (velmor/...) sit
      # below every layer, and a bare name is a header of the same folder.
      if(target MATCHES "^([^/]+)/")
        list(FIND layers "${CMAKE_MATCH_1}" target_rank)
        if(target_rank GREATER own_rank)
          string(APPEND faults "\n  src/${source}:${line_number}: includes \"${target}\", a layer above ${own}")
        endif()
      endif()
    endif()
  endforeach()
endforeach()

# The folder of an object file, by its path; empty for one outside src/.
function(object_folder object out)
  set(folder "")
  if(object MATCHES ".*/src/([^/]+)/[^/]+$")
    set(folder "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

set(reference_count 0)
if(OBJECTS_FILE)
  if(NOT NM)
    message(FATAL_ERROR "OBJECTS_FILE given without NM, the nm program that reads the objects")
  endif()
  file(STRINGS "${OBJECTS_FILE}" OBJECTS)
  if(NOT OBJECTS)
    message(FATAL_ERROR "${OBJECTS_FILE} lists no object files")
  endif()
  # One nm run for all objects: "object: symbol type [value size]" lines.
  execute_process(COMMAND "${NM}" -A -P ${OBJECTS} RESULT_VARIABLE nm_result OUTPUT_VARIABLE nm_out ERROR_VARIABLE nm_err)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on the objects: ${nm_err}")
  endif()
  string(REPLACE ";" "\\;" nm_out "${nm_out}")
  string(REPLACE "\n" ";" nm_lines "${nm_out}")
  # Mangled names hold only letters, digits, "_", "." and "$", so each can
  # name a variable: def_<symbol> is the folder that defines it.
  set(needs "")
  foreach(line IN LISTS nm_lines)
    if(NOT line MATCHES "^(.+): ([A-Za-z0-9_.$]+) ([A-Za-z])")
      continue()
    endif()
    set(object "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    set(type "${CMAKE_MATCH_3}")
    if(symbol MATCHES "^_ZT[IS]")
      continue()
    endif()
    if(type STREQUAL "U")
      list(APPEND needs "${object}|${symbol}")
    elseif(type MATCHES "^[TDBR]$")
      object_folder("${object}" folder)
      set("def_${symbol}" "${folder}")
    endif()
  endforeach()
  foreach(need IN LISTS needs)
    string(REPLACE "|" ";" need "${need}")
    list(GET need 0 object)
    list(GET need 1 symbol)
    set(target "${def_${symbol}}")
    if(target STREQUAL "")
      continue()  # defined outside the objects (the C++ library, the system)
    endif()
    math(EXPR reference_count "${reference_count} + 1")
    object_folder("${object}" own)
    list(FIND layers "${own}" own_rank)
    list(FIND layers "${target}" target_rank)
    if(own_rank GREATER_EQUAL 0 AND target_rank GREATER own_rank)
      set(name "${symbol}")
      find_program(CXXFILT c++filt)
      if(CXXFILT)
        execute_process(COMMAND "${CXXFILT}" "${symbol}" OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
      get_filename_component(object_name "${object}" NAME)
      string(APPEND faults "\n  src/${own}/${object_name} needs ${name}, defined in ${target}, a layer above ${own}")
    endif()
  endforeach()
endif()

list(JOIN layers " < " order)
if(faults)
  message(FATAL_ERROR "includes and symbols must point down the layers ${order}:${faults}")
endif()
message(STATUS "${include_count} includes and ${reference_count} symbol references point down the layers ${order}")
