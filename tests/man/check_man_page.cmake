# The manual page agrees with the command's own help: every subcommand of `tessaran --help`,
# every option of the overview and of each `tessaran COMMAND --help`, and every exit status the
# overview lists are in the installed page, which `man -l` renders without a warning. Beyond the
# names, the page states the help's ranges and no others, its defaults, its lists of choices,
# and the escaped line end as the help writes it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "wrote to standard error: ${ARGN}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# Options as the help shows them: "--port", "-p" after a blank, a comma, a bracket or a bar.
function(options_of text out_var)
  # Brackets would hold list separators together; they only mark what is optional.
  string(REGEX REPLACE "[][|]" " " text "${text}")
  string(REGEX MATCHALL "[ ,\n]--?[A-Za-z][a-z0-9-]*" found "${text}")
  set(options "")
  foreach(match ${found})
    string(SUBSTRING "${match}" 1 -1 option)
    list(APPEND options ${option})
  endforeach()
  list(REMOVE_DUPLICATES options)
  set(${out_var} ${options} PARENT_SCOPE)
endfunction()

run(overview ${CLI} --help)
# Subcommands: the lines of the overview's command lists, two blanks and a lower-case word.
string(REGEX MATCHALL "\n  [a-z]+" lines "${overview}")
set(commands "")
foreach(line ${lines})
  string(STRIP "${line}" command)
  list(APPEND commands ${command})
endforeach()
list(LENGTH commands count)
if(count EQUAL 0)
  message(FATAL_ERROR "no subcommands found in the overview:\n${overview}")
endif()

options_of("${overview}" options)
set(all_help "${overview}")
foreach(command ${commands})
  run(help ${CLI} ${command} --help)
  options_of("${help}" more)
  list(APPEND options ${more})
  string(APPEND all_help "${help}")
endforeach()
list(REMOVE_DUPLICATES options)

run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(page ${prefix}/share/man/man1/tessaran.1)
if(NOT EXISTS ${page})
  message(FATAL_ERROR "cmake --install put no manual page at ${page}")
endif()
run(rendered ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=100 ${MAN} -l ${page})

# Exit statuses: every number of the overview's "Exit status:" paragraph is an entry of the
# page's EXIT STATUS section.
string(REGEX MATCH "Exit status:[^\n]*(\n[^\n]+)*" exit_text "${overview}")
string(REGEX MATCHALL "[0-9]+ [a-z]" exit_entries "${exit_text}")
string(REGEX MATCH "EXIT STATUS\n.*\nEXAMPLES" exit_section "${rendered}")
set(missing "")
if(NOT exit_entries)
  message(FATAL_ERROR "no exit status found in the overview:\n${overview}")
endif()
foreach(entry ${exit_entries})
  string(REGEX REPLACE " [a-z]$" "" status "${entry}")
  if(NOT exit_section MATCHES "\n +${status}( +[A-Z]|\n)")
    list(APPEND missing "exit status ${status}")
  endif()
endforeach()

foreach(word ${commands} ${options})
  string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" pattern "${word}")
  if(NOT rendered MATCHES "(^|[^A-Za-z0-9-])${pattern}([^A-Za-z0-9-]|$)")
    list(APPEND missing ${word})
  endif()
endforeach()

# Ranges as "A-B" (the help) or "A to B" (the page), as a sorted list of "A-B".
function(ranges_of text out_var)
  string(REGEX MATCHALL "(^|[^0-9A-Za-z.-])[0-9]+(-| to )[0-9]+" found "${text}")
  set(ranges "")
  foreach(match ${found})
    string(REGEX REPLACE "^[^0-9]*([0-9]+)(-| to )([0-9]+)$" "\\1-\\3" range "${match}")
    list(APPEND ranges ${range})
  endforeach()
  list(REMOVE_DUPLICATES ranges)
  list(SORT ranges)
  set(${out_var} "${ranges}" PARENT_SCOPE)
endfunction()
# The page's own date is no range.
string(REGEX REPLACE "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]" "" undated "${rendered}")
ranges_of("${all_help}" help_ranges)
ranges_of("${undated}" page_ranges)
if(NOT help_ranges STREQUAL page_ranges)
  list(APPEND missing "the ranges ${help_ranges} (the page has ${page_ranges})")
endif()

# Defaults and lists of choices, each as the help writes it.
string(REGEX MATCHALL "default [^;),\n]+" defaults "${all_help}")
string(REGEX MATCHALL "[a-z0-9]+([|][a-z0-9]+)+" choices "${all_help}")
set(flat "${rendered}")
string(REGEX REPLACE "[ \n]+" " " flat "${flat}")
foreach(text ${defaults} ${choices})
  string(FIND "${flat}" "${text}" at)
  if(at EQUAL -1)
    list(APPEND missing "'${text}'")
  endif()
endforeach()

# Statements the help makes that a page could easily contradict: each in both.
foreach(text "no other name" "any letter case" "counted across all connections"
    "(refused N01: unknown command)")
  string(FIND "${all_help}" "${text}" in_help)
  string(FIND "${flat}" "${text}" in_page)
  if(in_help EQUAL -1 OR in_page EQUAL -1)
    list(APPEND missing "'${text}' in both the help and the page")
  endif()
endforeach()

# A line end that the user types is shown as the help shows it: \r\n, not doubled.
string(FIND "${all_help}" "\\r\\n" help_crlf)
string(FIND "${rendered}" "\\\\r" doubled)
if(help_crlf EQUAL -1 OR NOT doubled EQUAL -1)
  list(APPEND missing "the line end written as \\r\\n")
endif()

if(missing)
  message(FATAL_ERROR "the manual page lacks: ${missing}")
endif()
message(STATUS "manual page covers ${commands}, ${options} and the exit statuses")
