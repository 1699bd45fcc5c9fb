# Keeps the C interface's functions (tessaran_*) of the linker's export list IN, and writes them
# as a module-definition file OUT for the DLL LIBRARY: what MSVC's `lib /def:OUT` needs.
file(STRINGS ${IN} lines REGEX "^[ \t]+tessaran_[A-Za-z0-9_]+")
set(def "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(line ${lines})
  string(REGEX MATCH "tessaran_[A-Za-z0-9_]+" name "${line}")
  string(APPEND def "  ${name}\n")
endforeach()
file(WRITE ${OUT} "${def}")
