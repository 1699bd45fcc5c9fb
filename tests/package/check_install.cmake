# Installs the built project to a scratch prefix, then configures, builds and runs a small
# outside project against it through find_package and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
string(STRIP "${LAST_OUTPUT}" frame)
if(NOT frame STREQUAL "@00F10077")
  message(FATAL_ERROR "consumer printed '${LAST_OUTPUT}'")
endif()

file(GLOB_RECURSE pc_files ${prefix}/*/tessaran.pc)
if(NOT pc_files)
  message(FATAL_ERROR "tessaran.pc was not installed")
endif()
