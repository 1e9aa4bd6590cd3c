# Writes the module-definition file of velmor.dll from the export list
# (tests/exports.txt, the same list the Linux export test checks), so that
# the two can never drift apart.
#
#   cmake -DNM=<nm> -DOBJECTS="a.obj|b.obj" -DEXPORTS=exports.txt -DARCH=i686 -DOUT=velmor.def -P make_def.cmake
#
# On 32-bit Windows a __stdcall function's symbol carries its argument size
# (_GetResponseFor@8); the entry names that symbol and the link strips the
# suffix (--kill-at), so hosts find the plain name. The symbols are read
# from the compiled exports, so the sizes are always the compiler's own.
# The 35 functions of the classic interface keep their ordinals 1 to 35;
# the extensions follow in the order of the list.
cmake_minimum_required(VERSION 3.25)
set(kClassicOrder
  FromOutputStack FromInputStack AddToOutputStack AddToInputStack DoResponseFor
  DeleteObject ModifyNamedObject SetCollectionUnsorted ClearCollection SaveCollection
  LoadCollection IsInDataCollection RemoveMember AddMember GetFact
  AddFact HaltProc GotoProcStep ActivateProc ClearState
  GetCurrentState SwitchStateTo AddState GetResponseForFile GetResponseFor
  RequestResponseFor BrainClearState BrainResetAllHits BrainSleep BrainWakeup
  SaveVLF LoadVLF FinalBrain InitBrainWithoutCallback InitBrain)

file(STRINGS "${EXPORTS}" listed)
set(names "")
foreach(line IN LISTS listed)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  list(APPEND names "${line}")
endforeach()
foreach(name IN LISTS kClassicOrder)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "${EXPORTS} lacks ${name}, a function of the classic interface")
  endif()
endforeach()

string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND "${NM}" -g --defined-only ${objects}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${objects}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(symbols "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ T (.+)$")
    list(APPEND symbols "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The definition-file name of the function called name: as the object file
# spells it, without the leading underscore of 32-bit C symbols.
function(entry_for name out)
  if(ARCH STREQUAL "i686")
    foreach(symbol IN LISTS symbols)
      if(symbol MATCHES "^_${name}(@[0-9]+)?$")
        set(${out} "${name}${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  elseif(name IN_LIST symbols)
    set(${out} "${name}" PARENT_SCOPE)
    return()
  endif()
  message(FATAL_ERROR "${name} is listed in ${EXPORTS} but no source of the library defines it")
endfunction()

set(text "; Generated from ${EXPORTS} by make_def.cmake: do not edit.\nLIBRARY velmor.dll\nEXPORTS\n")
set(ordinal 0)
set(ordered ${kClassicOrder})
foreach(name IN LISTS names)
  if(NOT name IN_LIST kClassicOrder)
    list(APPEND ordered "${name}")
  endif()
endforeach()
foreach(name IN LISTS ordered)
  math(EXPR ordinal "${ordinal} + 1")
  entry_for(${name} entry)
  # The classic hosts call with __stdcall: a function of theirs compiled
  # with another convention would corrupt their stack at every call.
  if(ARCH STREQUAL "i686" AND name IN_LIST kClassicOrder AND NOT entry MATCHES "@[0-9]+$")
    message(FATAL_ERROR "${name} is not __stdcall (its symbol has no @size): declare it with VELMOR_CALL")
  endif()
  string(APPEND text "  ${entry} @${ordinal}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
