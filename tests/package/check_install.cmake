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
# Through a file and compared as hex: OUTPUT_VARIABLE would turn the frame's CR LF into LF.
execute_process(COMMAND ${WORK_DIR}/consumer/consumer RESULT_VARIABLE rc
                OUTPUT_FILE ${WORK_DIR}/consumer.out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer failed (${rc})")
endif()
file(READ ${WORK_DIR}/consumer.out printed HEX)
string(HEX "@00F10077\r\n" expected)
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "consumer printed ${printed} (hex), expected ${expected}")
endif()

file(GLOB_RECURSE pc_files ${prefix}/*/tessaran.pc)
if(NOT pc_files)
  message(FATAL_ERROR "tessaran.pc was not installed")
endif()
