# The harness of the OS calls (counts, faults, the clock), for the tests and the fuzzers: included
# by tests/support and by tests/fuzz, whichever the build has first.
if(NOT TARGET hrx_os_harness)
  add_library(hrx_os_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/os_harness.cpp)
  target_include_directories(hrx_os_harness PUBLIC ${PROJECT_SOURCE_DIR}/tests
                                            PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(hrx_os_harness PRIVATE ${HRX_WARNINGS})
  target_link_libraries(hrx_os_harness PUBLIC hrx_platform hrx_contract)
endif()
