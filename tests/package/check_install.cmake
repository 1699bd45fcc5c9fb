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

# An Outcome left unread does not compile where warnings are errors.
execute_process(COMMAND ${CXX_COMPILER} -fsyntax-only -Werror=unused-result ${pc_flags}
                ${SOURCE_DIR}/tests/package/ignored_outcome.cpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "nodiscard")
  message(FATAL_ERROR "an ignored Outcome compiled (${rc}):\n${err}")
endif()

# The shared library exports Tessaran's public names (the C interface's and the C++ API's) and
# nothing else: no Asio, no standard templates, no internal namespace or class, and carries its
# major version in its soname.
file(GLOB installed_so ${pc_libdir}/libtessaran.so.*.*.*)
if(installed_so)
  run(${NM} -D --defined-only -C ${installed_so})
  string(REPLACE "\n" ";" exported "${LAST_OUTPUT}")
  set(count 0)
  foreach(line IN LISTS exported)
    string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
    if(name STREQUAL "")
      continue()
    endif()
    math(EXPR count "${count} + 1")
    # The C interface's functions, or the C++ API's names.
    if(name MATCHES "^tessaran_[a-z0-9_]+$")
      continue()
    endif()
    if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable|VTT) for )?Tessaran::([A-Z]|make_error_code)"
       OR name MATCHES "_internal|::Impl")
      message(FATAL_ERROR "libtessaran exports a name that is not public: ${name}")
    endif()
  endforeach()
  foreach(public "Tessaran::Controller::SetLevel(int, int)" "Tessaran::LibraryVersion()"
                 "tessaran_controller_set_level"
                 "Tessaran::ClsData::MakeSendCommand(" "typeinfo for Tessaran::ClsAbstractCom")
    string(FIND "${LAST_OUTPUT}" "${public}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "libtessaran does not export ${public}")
    endif()
  endforeach()
  message(STATUS "libtessaran exports ${count} names, all public")
  run(${OBJDUMP} -p ${installed_so})
  string(REGEX MATCH "SONAME +[^\n]+" soname "${LAST_OUTPUT}")
  if(NOT soname MATCHES "SONAME +libtessaran\\.so\\.${MAJOR}$")
    message(FATAL_ERROR "soname is '${soname}', not libtessaran.so.${MAJOR}")
  endif()
endif()

# The installed command starts from the prefix with no help from the environment.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/tessaran --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: tessaran COMMAND")
  message(FATAL_ERROR "installed tessaran --help failed (${rc}):\n${out}\n${err}")
endif()
