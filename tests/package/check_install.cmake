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
function(expect_frame name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_FILE ${WORK_DIR}/${name}.out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} failed (${rc})")
  endif()
  file(READ ${WORK_DIR}/${name}.out printed HEX)
  string(HEX "@00F10077\r\n" expected)
  if(NOT printed STREQUAL expected)
    message(FATAL_ERROR "${name} printed ${printed} (hex), expected ${expected}")
  endif()
endfunction()
expect_frame(cmake_consumer ${WORK_DIR}/consumer/consumer)

# pkg-config, as a host without CMake builds: only the prefix's own file on the search path.
file(GLOB_RECURSE pc_files ${prefix}/*/tessaran.pc)
if(NOT pc_files)
  message(FATAL_ERROR "tessaran.pc was not installed")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs tessaran)
separate_arguments(pc_flags UNIX_COMMAND "${LAST_OUTPUT}")
run(${PKG_CONFIG} --variable=libdir tessaran)
string(STRIP "${LAST_OUTPUT}" pc_libdir)
run(${CXX_COMPILER} ${SOURCE_DIR}/tests/package/consumer/main.cpp ${pc_flags}
    -o ${WORK_DIR}/pkg_config_consumer)
expect_frame(pkg_config_consumer ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${pc_libdir}
             ${WORK_DIR}/pkg_config_consumer)

# The installed command starts from the prefix with no help from the environment.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/tessaran --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: tessaran COMMAND")
  message(FATAL_ERROR "installed tessaran --help failed (${rc}):\n${out}\n${err}")
endif()
