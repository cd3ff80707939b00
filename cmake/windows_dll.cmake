# The names the version resource of every form of hrxdll32.dll gives (cmake/version.rc.in).
set(HRX_COMPANY_NAME "The hrxdll32 project")
set(HRX_PRODUCT_NAME "hrxdll32")

# hrx_version_resource(OUTPUT DESCRIPTION [SIMULATED]): writes the version resource of hrxdll32.dll
# to OUTPUT, with the project's version and names and the description; SIMULATED marks it as the
# special build of the simulated boards (its file version says so too).
function(hrx_version_resource output description)
  string(REPLACE "." "," HRX_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(HRX_RC_DESCRIPTION "${description}")
  set(HRX_RC_FILE_VERSION "${PROJECT_VERSION}")
  set(HRX_RC_FILE_FLAGS 0)
  set(HRX_RC_SPECIAL_BUILD "")
  if(ARGN STREQUAL "SIMULATED")
    string(APPEND HRX_RC_FILE_VERSION " simulated boards")
    set(HRX_RC_FILE_FLAGS VS_FF_SPECIALBUILD)
    set(HRX_RC_SPECIAL_BUILD
        "      VALUE \"SpecialBuild\", \"Simulated boards: the board driver is a simulator inside the DLL\"\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${output} @ONLY)
endfunction()

# hrx_split_debug_information(TARGET): after the link, the target's DWARF sections go to
# TARGET-FILE.debug beside it, and the file keeps its code, its exports and a debug link to
# them (which gdb follows): the file shipped is the size of what it runs.
function(hrx_split_debug_information target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
            ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    COMMENT "Debug information of $<TARGET_FILE_NAME:${target}> into a file of its own"
    VERBATIM)
endfunction()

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

# hrx_functions_import_library(TARGET): an import library of hrxdll32.dll naming the 37 functions
# of the public header alone (lib/windows/hrxdll32.def), as an interface target: a program linked
# with it runs with either form of the DLL, and one that calls anything else fails its link.
function(hrx_functions_import_library target)
  set(def_file ${PROJECT_SOURCE_DIR}/lib/windows/hrxdll32.def)
  set(options "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    file(READ ${def_file} def_text)
    string(REGEX REPLACE "@[0-9]+" "" def_text "${def_text}")
    set(def_file ${CMAKE_CURRENT_BINARY_DIR}/functions/hrxdll32.def)
    file(WRITE ${def_file}.new "${def_text}")
    configure_file(${def_file}.new ${def_file} COPYONLY)
  else()
    set(options --kill-at)
  endif()
  set(library ${CMAKE_CURRENT_BINARY_DIR}/functions/libhrxdll32-functions.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_DLLTOOL} ${options} --input-def ${def_file} --dllname hrxdll32.dll
            --output-lib ${library}
    DEPENDS ${def_file}
    COMMENT "Import library of the 37 functions of hrxdll32.dll"
    VERBATIM)
  add_custom_target(${target}_file DEPENDS ${library})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} INTERFACE ${library})
  add_dependencies(${target} ${target}_file)
endfunction()
