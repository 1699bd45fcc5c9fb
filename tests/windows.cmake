# The suites a Windows build runs, under Wine when cross-compiled: those that need only the
# library, the simulator and the support files that are plain C++, with GoogleTest built here
# for Windows from Debian's sources. The POSIX suites (pseudo-terminals, process control,
# network namespaces, the installed tree's scripts) stay on the POSIX build.

set(TESSARAN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Static, so that the test programs need no more DLLs than the library's.
set(TESSARAN_SHARED ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${TESSARAN_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(BUILD_SHARED_LIBS ${TESSARAN_SHARED})
foreach(target gtest gtest_main)
  # Its code is not held to our warning bar.
  target_compile_options(${target} PRIVATE -w)
endforeach()

add_library(tessaran_test_support STATIC
  support/controller_events.cpp
  support/frames.cpp
  support/oracle.cpp
  support/recorders.cpp)
target_include_directories(tessaran_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaran_test_support PUBLIC Tessaran::tessaran Tessaran::simulator gtest)

# Wine finds the MinGW runtime and the library through WINEPATH; the prefix is made once per
# build folder (scripts/test-windows).
set(TESSARAN_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
get_filename_component(TESSARAN_MINGW_BIN ${CMAKE_CXX_COMPILER} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE TESSARAN_MINGW_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(TESSARAN_MINGW_RUNTIME ${TESSARAN_MINGW_LIBSTDCXX} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE TESSARAN_MINGW_PTHREAD OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(TESSARAN_MINGW_PTHREAD_DIR ${TESSARAN_MINGW_PTHREAD} DIRECTORY)
set(TESSARAN_WINE_ENV
  "WINEPREFIX=${TESSARAN_WINEPREFIX}"
  "WINEDEBUG=-all"
  "WINEPATH=Z:${TESSARAN_MINGW_RUNTIME}\\;Z:${TESSARAN_MINGW_PTHREAD_DIR}\\;Z:${PROJECT_BINARY_DIR}")

set(TESSARAN_WINDOWS_TESTS
  address analyzer cls_data comset controller_commands decoder encoder message_loop protocol_doc
  protocol_robustness protocol_roundtrip simulator_model text text_codec)
foreach(suite ${TESSARAN_WINDOWS_TESTS})
  set(name ${suite}_test)
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE tessaran_test_support gtest_main)
  # One test per program: each start of a program under Wine costs a fraction of a second.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "windows;unit" TIMEOUT 300
                                          ENVIRONMENT "${TESSARAN_WINE_ENV}")
endforeach()
target_compile_definitions(protocol_doc_test PRIVATE
  TESSARAN_PROTOCOL_DOC="${PROJECT_SOURCE_DIR}/docs/protocol.md")
