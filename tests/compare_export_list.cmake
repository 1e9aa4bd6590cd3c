# The comparison both export tests share: the names a library exports
# against the export list (one name a line; blank and '#' lines skipped),
# as sets, failing with what is unexpected and what is missing.
function(velmor_compare_export_list actual expected_file what)
  list(SORT actual)
  file(STRINGS ${expected_file} expected)
  list(FILTER expected EXCLUDE REGEX "^(#.*)?$")
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    message(FATAL_ERROR "the export table of ${what} differs from ${expected_file}\n  unexpected: ${extra}\n  missing: ${missing}")
  endif()
endfunction()
