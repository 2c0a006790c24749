# Installation: `cmake --install <build> --prefix P` gives
#   P/include/zel.h, P/include/zel/*.h    the interface (hosts use -IP/include and #include "zel.h")
#   P/include/zel/kit/*.hpp               the adapter kit for plug-ins in C++ (header-only)
#   P/lib/libzel.so.1                     the library (SONAME libzel.so.1, RUNPATH $ORIGIN)
#   P/lib/lib<engine>.so                  engine and plug-in libraries, beside libzel, which opens them from there
#   P/bin/zelrun                          (RUNPATH $ORIGIN/../lib)
#   P/share/man/man1/zelrun.1
#   P/lib/pkgconfig/zel.pc                pkg-config --cflags --libs zel
#   P/lib/cmake/zel/                      find_package(zel) giving the imported target zel::zel
# Everything is relocatable: the prefix may differ from the one configured.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEL_SOVERSION 1)
set(ZEL_LIBRARY_VERSION 1.0.0)
set_target_properties(zel PROPERTIES
  VERSION ${ZEL_LIBRARY_VERSION}
  SOVERSION ${ZEL_SOVERSION}
  INSTALL_RPATH "$ORIGIN")
# Exports only the interface (the version script's list), whatever the C++
# library's headers would make visible.
target_link_options(zel PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/libzel.version)
set_property(TARGET zel APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/libzel.version)

# zel_install_beside_library(<target>): installs a shared library (an engine
# library or a plug-in adapter) beside libzel, where libzel looks for it, with
# RUNPATH $ORIGIN so that it finds libzel there too.
function(zel_install_beside_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# zel_install_program(<target>): installs a program into bin/, finding libzel
# in lib/ relative to itself.
function(zel_install_program target)
  file(RELATIVE_PATH _up /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_up}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# zel_install_man_page(<file>): installs a man page into the section its
# file name ends with (zelrun.1 -> man1).
function(zel_install_man_page file)
  string(REGEX MATCH "[0-9]$" _section ${file})
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
endfunction()

install(FILES ${CMAKE_SOURCE_DIR}/include/zel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/zel/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zel
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(TARGETS zel EXPORT zelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zel)
install(EXPORT zelTargets NAMESPACE zel:: DESTINATION ${ZEL_CMAKE_DIR} FILE zelTargets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/zelConfig.cmake INSTALL_DESTINATION ${ZEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/zelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/zelConfig.cmake ${CMAKE_BINARY_DIR}/install/zelConfigVersion.cmake
        DESTINATION ${ZEL_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so it stays right when
# installed under another prefix.
file(RELATIVE_PATH ZEL_PC_UP /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZEL_PC_UP "${ZEL_PC_UP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zel.pc.in ${CMAKE_BINARY_DIR}/install/zel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/zel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
