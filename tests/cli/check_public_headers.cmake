# The host part of the tessaran command stands on the public headers alone, as the README and
# the manual page say: no file of cli/ includes an internal header (the simulator it carries
# is a library of its own).
file(GLOB sources ${CLI_DIR}/*.cpp ${CLI_DIR}/*.h)
if(NOT sources)
  message(FATAL_ERROR "no sources in ${CLI_DIR}")
endif()
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^#include [<\"].*/internal/")
  if(lines)
    list(APPEND found "${source}: ${lines}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the command includes internal headers:\n${found}")
endif()
