# hrx_windows_dll(TARGET DEF-FILE SOURCES...): hrxdll32.dll as MinGW builds it, with its import
# library: the exports of DEF-FILE by their undecorated names (the list carries the 32-bit
# __stdcall decorations; the 64-bit build drops them), the runtime linked in, so the DLL needs
# nothing beyond what Windows ships, and nothing but kernel32 among the system libraries.
function(hrx_windows_dll target def_file)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # No decoration on 64-bit Windows: the same list without the argument sizes.
    file(READ ${def_file} def_text)
    string(REGEX REPLACE "@[0-9]+" "" def_text "${def_text}")
    get_filename_component(def_name ${def_file} NAME)
    set(def_file ${CMAKE_CURRENT_BINARY_DIR}/undecorated/${def_name})
    file(WRITE ${def_file}.new "${def_text}")
    configure_file(${def_file}.new ${def_file} COPYONLY)
  endif()

  add_library(${target} SHARED ${ARGN} ${def_file})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                              $<INSTALL_INTERFACE:include>)
  target_compile_options(${target} PRIVATE ${HRX_WARNINGS})
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined)
  # bin/hrxdll32.dll and lib/libhrxdll32.dll.a (the import library), as MinGW names them, and
  # lib/hrxdll32.def, the export list from which MSVC's lib.exe makes hrxdll32.lib.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME hrxdll32 PREFIX "" LINK_DEPENDS ${def_file}
                                             RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                                             ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  configure_file(${def_file} ${CMAKE_BINARY_DIR}/lib/hrxdll32.def COPYONLY)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The DLL exports HRXOpen, not HRXOpen@20; a decoration in the list that names no function
    # of the core fails the link instead of being matched loosely. ld's own import library
    # would lose the decorations with --kill-at, so dlltool writes it from the decorated list.
    target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--disable-stdcall-fixup)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def_file} --dllname hrxdll32.dll
              --output-lib $<TARGET_LINKER_FILE:${target}>
      COMMENT "Import library of hrxdll32.dll with the __stdcall decorations"
      VERBATIM)
  endif()
endfunction()
