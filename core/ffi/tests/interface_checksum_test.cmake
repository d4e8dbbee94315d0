# Generates the contract from the interface table and from a copy with one signature changed, and
# checks that exactly that line's expected checksum changed and nothing else did.
# Run as: cmake -DTABLE=... -DGENERATOR=... -DWORK=... -P interface_checksum_test.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(READ "${TABLE}" table)
string(REPLACE "method chatsession typing sync (room: string) -> void"
               "method chatsession typing sync (room: string, on: bool) -> void" changed "${table}")
if(changed STREQUAL table)
  message(FATAL_ERROR "the line to change is not in the table")
endif()
file(WRITE "${WORK}/changed.txt" "${changed}")

foreach(name original changed)
  if(name STREQUAL "original")
    set(input "${TABLE}")
  else()
    set(input "${WORK}/changed.txt")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DTABLE=${input}" "-DCORE_SOURCE=${WORK}/${name}.cpp"
                          "-DEXPORTS=${WORK}/${name}.exports" "-DAPP_HEADER=${WORK}/${name}.h" -P "${GENERATOR}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "generating from ${input} failed")
  endif()
  file(STRINGS "${WORK}/${name}.h" ${name}_lines)
endforeach()

list(LENGTH original_lines count)
list(LENGTH changed_lines changed_count)
if(NOT count EQUAL changed_count)
  message(FATAL_ERROR "the generated headers differ in length")
endif()
set(differences "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET original_lines ${i} a)
  list(GET changed_lines ${i} b)
  if(NOT a STREQUAL b)
    list(APPEND differences "${a}")
  endif()
endforeach()
list(LENGTH differences n)
if(NOT n EQUAL 1 OR NOT differences MATCHES "checksum_method_chatsession_typing,")
  message(FATAL_ERROR "expected only typing's checksum to change, got: ${differences}")
endif()

# An out-of-order table is refused.
string(REPLACE "method chatsession approve_link" "method chatsession zz_approve_link" unordered "${table}")
file(WRITE "${WORK}/unordered.txt" "${unordered}")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DTABLE=${WORK}/unordered.txt" "-DCORE_SOURCE=${WORK}/u.cpp"
                        "-DEXPORTS=${WORK}/u.exports" "-DAPP_HEADER=${WORK}/u.h" -P "${GENERATOR}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "a table out of the check's order was accepted")
endif()
