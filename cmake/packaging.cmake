# Installation: the public headers, the shared library (with its soname on POSIX, with its import
# library on Windows), the CMake package hrxdll32 (imported target hrxdll32::hrxdll32), a
# pkg-config file, and the hrx tool.
include(CMakePackageConfigHelpers)

set(HRX_PUBLIC_HEADERS include/hrxdll32.h include/hrxioctl.h)
if(NOT WIN32)
  list(APPEND HRX_PUBLIC_HEADERS include/hrxsim.h)
endif()
install(FILES ${HRX_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS hrxdll32 EXPORT hrxdll32Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET hrx)
  install(TARGETS hrx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(HRX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hrxdll32)
install(EXPORT hrxdll32Targets NAMESPACE hrxdll32:: DESTINATION ${HRX_CMAKE_PACKAGE_DIR})
configure_package_config_file(cmake/hrxdll32Config.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/hrxdll32Config.cmake
                              INSTALL_DESTINATION ${HRX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/hrxdll32ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hrxdll32Config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/hrxdll32ConfigVersion.cmake
        DESTINATION ${HRX_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so the installed tree can move.
file(RELATIVE_PATH HRX_PC_PREFIX_FROM_PCFILEDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" HRX_PC_PREFIX_FROM_PCFILEDIR "${HRX_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(cmake/hrxdll32.pc.in ${CMAKE_CURRENT_BINARY_DIR}/hrxdll32.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hrxdll32.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The simulator service for systemd's user manager, which reads PREFIX/lib/systemd/user whatever
# the library folder (lib/x86_64-linux-gnu on Debian, lib64 elsewhere).
if(TARGET hrxsim-service)
  configure_file(packaging/hrxsim.service.in ${CMAKE_CURRENT_BINARY_DIR}/hrxsim.service @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hrxsim.service DESTINATION lib/systemd/user)
endif()
