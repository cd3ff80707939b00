# The status list, read from the one place that states it: the #define block of the public header
# between "---- Status codes" and "---- Board kinds". It becomes the X-macro HRX_STATUS_LIST in
# contract/status_list.h of the build tree, which HRXErr2Txt's table and the tests expand; the
# header's constants stay plain #defines, so callers keep #ifdef and #if on them. Any line of the
# block that is neither a comment (the constants' reference comments), a blank nor
# "#define NAME CODE" stops the configuration.
function(hrx_generate_status_list header output)
  # One list element a line: the comments' semicolons and brackets must not split or join them.
  file(READ ${header} text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(inside FALSE)
  set(in_comment FALSE)
  set(rows "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^/\\* ---- Status codes")
      set(inside TRUE)
      if(NOT line MATCHES "\\*/")
        set(in_comment TRUE)
      endif()
    elseif(line MATCHES "^/\\* ---- Board kinds")
      break()
    elseif(inside)
      # What is left of the line outside comments, which may span lines.
      set(code "${line}")
      if(in_comment)
        if(NOT code MATCHES "\\*/")
          continue()
        endif()
        string(REGEX REPLACE "^.*\\*/" "" code "${code}")
        set(in_comment FALSE)
      endif()
      string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" code "${code}")
      if(code MATCHES "/\\*")
        string(REGEX REPLACE "/\\*.*$" "" code "${code}")
        set(in_comment TRUE)
      endif()
      if(code MATCHES "^#define ((HRX|HRXERR|HRXWARN)_[A-Z0-9_]+) ([0-9]+)[ \t]*$")
        string(APPEND rows "    X(${CMAKE_MATCH_1}, ${CMAKE_MATCH_3}) \\\n")
        math(EXPR count "${count} + 1")
      elseif(NOT code MATCHES "^[ \t]*$")
        message(FATAL_ERROR "${header}: not a status constant in the status block: ${line}")
      endif()
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${header}: no status block found")
  endif()
  set(HRX_STATUS_ROWS "${rows}")
  set(HRX_STATUS_COUNT ${count})
  file(CONFIGURE OUTPUT ${output} CONTENT [=[
/* Generated from include/hrxdll32.h by cmake/status_list.cmake: do not edit. The status list as
 * an X-macro, one X(name, code) per named status code, in the header's order. */
#ifndef HRX_CONTRACT_STATUS_LIST_H
#define HRX_CONTRACT_STATUS_LIST_H

#define HRX_STATUS_COUNT @HRX_STATUS_COUNT@

#define HRX_STATUS_LIST(X) \
@HRX_STATUS_ROWS@
#endif
]=] @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
