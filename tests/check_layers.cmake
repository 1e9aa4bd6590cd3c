# Fails on an #include "..." in src/ that points up the layer order. The
# order is the README's layout table of src/ folders, bottom layer first:
# a file may include headers of its own folder and of the folders listed
# before it. A folder of src/ missing from the table fails too, so that the
# table stays the one place the order is written.
# Usage: cmake -DREADME=README.md -DSRC=src -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${README}" OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "usage: cmake -DREADME=README.md -DSRC=src -P check_layers.cmake")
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

list(JOIN layers " < " order)
if(faults)
  message(FATAL_ERROR "includes must point down the layers ${order}:${faults}")
endif()
message(STATUS "${include_count} includes point down the layers ${order}")
