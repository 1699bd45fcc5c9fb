# What differs between the POSIX and the Windows builds. A source `name_windows.cpp` stands in
# for `name.cpp` of the same folder on Windows; elsewhere it is left out.

if(CMAKE_CROSSCOMPILING)
  # Asio is header-only and the same for every target, but the host's include folder must not
  # join the target's search path: only Asio is mirrored into the build tree.
  find_path(TESSARAN_HOST_ASIO_DIR asio.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(ASIO_INCLUDE_DIR ${PROJECT_BINARY_DIR}/asio-include)
  file(MAKE_DIRECTORY ${ASIO_INCLUDE_DIR})
  foreach(entry asio.hpp asio)
    file(CREATE_LINK ${TESSARAN_HOST_ASIO_DIR}/${entry} ${ASIO_INCLUDE_DIR}/${entry} SYMBOLIC)
  endforeach()
else()
  find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
endif()

# Cross-built programs run under Wine through a wrapper that brings the build's own prefix (made
# once, by the first program run) and finds the MinGW runtime and the build's DLLs.
if(CMAKE_CROSSCOMPILING AND WIN32 AND TESSARAN_WINE)
  set(TESSARAN_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
  set(TESSARAN_WINEPATH "")
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dll_dir ${dll_path} REALPATH)
    get_filename_component(dll_dir ${dll_dir} DIRECTORY)
    string(APPEND TESSARAN_WINEPATH "Z:${dll_dir};")
  endforeach()
  string(APPEND TESSARAN_WINEPATH "Z:${PROJECT_BINARY_DIR};Z:${PROJECT_BINARY_DIR}/simulator")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
endif()

# Replaces each source of `list_var` by its `_windows` sibling on Windows; drops the siblings
# elsewhere.
function(tessaran_platform_sources list_var)
  set(sources ${${list_var}})
  set(windows_sources ${sources})
  list(FILTER windows_sources INCLUDE REGEX "_windows\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  if(WIN32)
    foreach(windows_source ${windows_sources})
      string(REGEX REPLACE "_windows\\.cpp$" ".cpp" posix_source ${windows_source})
      list(REMOVE_ITEM sources ${posix_source})
    endforeach()
    list(APPEND sources ${windows_sources})
  endif()
  set(${list_var} ${sources} PARENT_SCOPE)
endfunction()

# Winsock, and Windows 10 as the oldest host (Asio and the socket calls need Vista or later).
function(tessaran_platform_library target)
  if(NOT WIN32)
    return()
  endif()
  target_compile_definitions(${target} PUBLIC _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(${target} PUBLIC ws2_32 mswsock)
  # The C interface marks its functions for export, which on its own would export nothing else:
  # the C++ API is exported whole, as on POSIX systems.
  target_link_options(${target} PRIVATE -Wl,--export-all-symbols)
endfunction()
