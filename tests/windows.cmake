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

set(TESSARAN_WINDOWS_TESTS
  protocol/analyzer protocol/cls_data protocol/comset protocol/decoder protocol/encoder
  protocol/protocol_doc protocol/protocol_robustness protocol/protocol_roundtrip protocol/text
  protocol/text_codec classic/message_loop controller/address controller/controller_commands
  simulator/simulator_model)
foreach(suite ${TESSARAN_WINDOWS_TESTS})
  get_filename_component(name ${suite}_test NAME)
  add_executable(${name} ${suite}_test.cpp)
  target_link_libraries(${name} PRIVATE tessaran_test_support gtest_main)
  # One test per program: each start of a program under Wine costs a fraction of a second.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "windows;unit" TIMEOUT 300)
endforeach()
target_compile_definitions(protocol_doc_test PRIVATE
  TESSARAN_PROTOCOL_DOC="${PROJECT_SOURCE_DIR}/docs/protocol.md")

# The C interface's tests and the C host, as Windows programs.
if(TARGET tessaran_simulator_c)
  add_subdirectory(c)
endif()

# The command against the Windows simulator, and through a Wine COM port onto a pseudo-terminal
# served by the POSIX build's simulator (TESSARAN_LINUX_CLI, the tessaran program of that build).
set(TESSARAN_LINUX_CLI "" CACHE FILEPATH "The POSIX build's tessaran command, for the COM port test")
if(TARGET tessaran_cli AND TESSARAN_WINE)
  set(command_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/command_test.sh)
  add_test(NAME windows_command_tcp
    COMMAND bash ${command_test} tcp ${PROJECT_BINARY_DIR}/wine-run $<TARGET_FILE:tessaran_cli>)
  set_tests_properties(windows_command_tcp PROPERTIES LABELS "windows;command" TIMEOUT 120)
  if(TESSARAN_LINUX_CLI)
    # The classic API's serial transport takes the same port after the command.
    add_executable(classic_serial_host windows/classic_serial_host.cpp)
    target_link_libraries(classic_serial_host PRIVATE Tessaran::tessaran)
    # And Controller's COM link, moved to the port again between its commands.
    add_executable(serial_relink_host windows/serial_relink_host.cpp)
    target_link_libraries(serial_relink_host PRIVATE Tessaran::tessaran)
    add_test(NAME windows_command_com
      COMMAND bash ${command_test} com ${PROJECT_BINARY_DIR}/wine-run $<TARGET_FILE:tessaran_cli>
        ${PROJECT_BINARY_DIR}/wine-prefix ${TESSARAN_LINUX_CLI}
        $<TARGET_FILE:classic_serial_host> $<TARGET_FILE:serial_relink_host>)
    set_tests_properties(windows_command_com PROPERTIES LABELS "windows;command;serial"
                                                        TIMEOUT 120)
  endif()
endif()

# The zip of `--target package` (made before the tests run: scripts/test-windows) as a Windows
# developer gets it.
if(TESSARAN_WINE)
  add_test(NAME windows_package
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/package_test.sh
      ${PROJECT_BINARY_DIR}/${TESSARAN_PACKAGE_FILE_NAME}.zip ${TESSARAN_WINE}
      ${PROJECT_BINARY_DIR}/wine-prefix ${CMAKE_C_COMPILER} ${CMAKE_DLLTOOL} ${PROJECT_SOURCE_DIR})
  set_tests_properties(windows_package PROPERTIES LABELS "windows;package" TIMEOUT 300)
endif()
