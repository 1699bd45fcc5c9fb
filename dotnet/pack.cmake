# Stages the NuGet package's files and packs them:
#   lib/net472/Tessaran.dll and .xml
#   runtimes/linux-x64/native/libtessaran.so (and .so.0, which the simulator library names)
#   runtimes/win-x64/native/tessaran.dll and its DLLs, when WIN64_DIR holds a Windows build
# Then lists the package, so that a test can check what it holds.
file(REMOVE_RECURSE ${STAGE})
set(lib ${STAGE}/lib/net472)
set(linux ${STAGE}/runtimes/linux-x64/native)
file(MAKE_DIRECTORY ${lib} ${linux})
file(COPY ${ASSEMBLY_DIR}/Tessaran.dll ${ASSEMBLY_DIR}/Tessaran.xml DESTINATION ${lib})
file(READ ${LINUX_LIBRARY} ignored LIMIT 1)  # fails early when it is not built
file(COPY_FILE ${LINUX_LIBRARY} ${linux}/libtessaran.so)
file(COPY_FILE ${LINUX_LIBRARY} ${linux}/libtessaran.so.0)
file(COPY_FILE ${LINUX_SIMULATOR} ${linux}/libtessaran_simulator.so)

if(WIN64_DIR)
  file(GLOB dlls ${WIN64_DIR}/*.dll)
  if(NOT dlls)
    message(FATAL_ERROR "no DLL in ${WIN64_DIR}")
  endif()
  set(win ${STAGE}/runtimes/win-x64/native)
  file(MAKE_DIRECTORY ${win})
  foreach(dll ${dlls})
    get_filename_component(name ${dll} NAME)
    # DllImport("tessaran") looks for tessaran.dll on Windows: MinGW's "lib" prefix goes.
    string(REGEX REPLACE "^lib(tessaran(_simulator)?\\.dll)$" "\\1" name ${name})
    file(COPY_FILE ${dll} ${win}/${name})
  endforeach()
else()
  message(STATUS "No Windows build given: the package has no runtimes/win-x64/native")
endif()

configure_file(${SOURCE_DIR}/Tessaran.package.xml.in ${STAGE}/Tessaran.nuspec @ONLY)
execute_process(COMMAND ${NUGET} pack ${STAGE}/Tessaran.nuspec -BasePath ${STAGE}
                  -OutputDirectory ${STAGE} -NoPackageAnalysis -NonInteractive
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nuget pack failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${STAGE}/Tessaran.${VERSION}.nupkg
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list Tessaran.${VERSION}.nupkg")
endif()
message(STATUS "Tessaran.${VERSION}.nupkg:\n${listing}")
foreach(want lib/net472/Tessaran.dll lib/net472/Tessaran.xml
             runtimes/linux-x64/native/libtessaran.so
             runtimes/linux-x64/native/libtessaran_simulator.so)
  string(FIND "${listing}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${want}")
  endif()
endforeach()
if(WIN64_DIR)
  string(FIND "${listing}" "runtimes/win-x64/native/tessaran.dll" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks runtimes/win-x64/native/tessaran.dll")
  endif()
endif()
