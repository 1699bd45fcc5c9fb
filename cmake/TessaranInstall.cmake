include(CMakePackageConfigHelpers)

install(TARGETS tessaran EXPORT TessaranTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The umbrella header and what it includes; internal/ folders stay behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tessaran/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessaran
  FILES_MATCHING PATTERN "*.h"
  PATTERN "internal" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/generated/tessaran/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessaran)

set(TESSARAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessaran)
install(EXPORT TessaranTargets NAMESPACE Tessaran:: DESTINATION ${TESSARAN_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TessaranConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TessaranConfig.cmake INSTALL_DESTINATION ${TESSARAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TessaranConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TessaranConfig.cmake
  ${PROJECT_BINARY_DIR}/TessaranConfigVersion.cmake DESTINATION ${TESSARAN_CMAKE_DIR})

# The pkg-config file finds its prefix from where it lies, so an install moved or made with
# `cmake --install --prefix` still points at its own headers and library.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TESSARAN_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TESSARAN_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TESSARAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(TESSARAN_PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tessaran.pc.in ${PROJECT_BINARY_DIR}/tessaran.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessaran.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/TessaranWindowsPackage.cmake)
endif()
