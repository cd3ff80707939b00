# hrx_guide_source(OUTPUT GUIDE LANGUAGE): makes OUTPUT from the code blocks of LANGUAGE in the
# guide GUIDE (docs/guide-*.md), in order, with tests/guides/extract.py: a guide's code is the
# program its tests build and run, so the guide and the program cannot drift apart.
function(hrx_guide_source output guide language)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(extract ${PROJECT_SOURCE_DIR}/tests/guides/extract.py)
  add_custom_command(OUTPUT ${output}
                     COMMAND Python3::Interpreter ${extract} ${guide} ${language} ${output}
                     DEPENDS ${guide} ${extract}
                     COMMENT "Taking the ${language} program of ${guide}"
                     VERBATIM)
endfunction()
