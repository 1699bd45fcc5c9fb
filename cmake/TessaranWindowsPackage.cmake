# The Windows package: `cmake --build DIR --target package` makes a zip with the DLL, its MinGW
# import library, a .def of the C interface for MSVC's `lib /def:`, the headers, the CMake
# package files, tessaran.exe (which is also the simulator: `tessaran simulate`), the
# simulator DLL of the C interface, and the MinGW runtime DLLs they need.

# Every export of the DLL, as the linker lists them; the C interface's part becomes tessaran.def.
set(TESSARAN_EXPORTS_DEF ${PROJECT_BINARY_DIR}/tessaran-exports.def)
set(TESSARAN_C_DEF ${PROJECT_BINARY_DIR}/tessaran.def)
target_link_options(tessaran PRIVATE -Wl,--output-def,${TESSARAN_EXPORTS_DEF})
add_custom_command(TARGET tessaran POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DIN=${TESSARAN_EXPORTS_DEF} -DOUT=${TESSARAN_C_DEF}
    -DLIBRARY=$<TARGET_FILE_NAME:tessaran> -P ${CMAKE_CURRENT_LIST_DIR}/CInterfaceDef.cmake
  BYPRODUCTS ${TESSARAN_C_DEF}
  VERBATIM)
install(FILES ${TESSARAN_C_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The MinGW runtime beside the programs, so that the package runs on a machine without MinGW;
# without its debug sections, which are most of its size.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}")
    message(FATAL_ERROR "the MinGW runtime has no ${dll}")
  endif()
  set(stripped ${PROJECT_BINARY_DIR}/mingw-runtime/${dll})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/mingw-runtime)
  execute_process(COMMAND ${CMAKE_STRIP} --strip-debug -o ${stripped} ${dll_path}
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${stripped} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tessaran)
set(TESSARAN_PACKAGE_FILE_NAME tessaran-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_FILE_NAME ${TESSARAN_PACKAGE_FILE_NAME})
set(CPACK_PACKAGE_VENDOR "Tessaran")
include(CPack)
