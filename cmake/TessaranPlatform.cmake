# What differs between the POSIX and the Windows builds. A source `name_windows.cpp` stands in
# for `name.cpp` of the same folder on Windows; elsewhere it is left out.

# Header-only libraries (Asio, toml++) are the same for every target, but when cross-compiling
# the host's include folder must not join the target's search path: only their own headers are
# mirrored into the build tree. Sets `var` to the folder that holds `entries`.
function(tessaran_header_only var header)
  if(NOT CMAKE_CROSSCOMPILING)
    find_path(${var} ${header} REQUIRED)
    return()
  endif()
  find_path(TESSARAN_HOST_${var} ${header} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(mirror ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${mirror})
  foreach(entry ${ARGN})
    file(CREATE_LINK ${TESSARAN_HOST_${var}}/${entry} ${mirror}/${entry} SYMBOLIC)
  endforeach()
  set(${var} ${mirror} CACHE PATH "" FORCE)
endfunction()

tessaran_header_only(ASIO_INCLUDE_DIR asio.hpp asio.hpp asio)
tessaran_header_only(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h toml++)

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
