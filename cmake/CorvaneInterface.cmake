# The core boundary's interface table (core/ffi/interface.txt) and what is generated from it.
#
# Included from a CMakeLists.txt it defines corvane_interface_generate(); run as a script
# (cmake -DTABLE=... -DCORE_SOURCE=... -DEXPORTS=... -DAPP_HEADER=... -P CorvaneInterface.cmake) it
# reads the table and writes:
#   CORE_SOURCE  the core's contract version and checksum exports;
#   EXPORTS      every symbol the core's shared library must export, one per line, sorted;
#   APP_HEADER   the host's expected contract version and checksums, in the start-up check's order.
# A checksum is the first 16 bits (big-endian) of the SHA-256 of the table line, so changing one
# signature changes that line's checksum and no other.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_corvane_interface_script "${CMAKE_CURRENT_LIST_FILE}")
  # corvane_interface_generate(TABLE t CORE_SOURCE c EXPORTS e APP_HEADER h): the generating command.
  function(corvane_interface_generate)
    cmake_parse_arguments(ARG "" "TABLE;CORE_SOURCE;EXPORTS;APP_HEADER" "" ${ARGN})
    add_custom_command(
      OUTPUT "${ARG_CORE_SOURCE}" "${ARG_EXPORTS}" "${ARG_APP_HEADER}"
      COMMAND "${CMAKE_COMMAND}" "-DTABLE=${ARG_TABLE}" "-DCORE_SOURCE=${ARG_CORE_SOURCE}"
              "-DEXPORTS=${ARG_EXPORTS}" "-DAPP_HEADER=${ARG_APP_HEADER}" -P "${_corvane_interface_script}"
      DEPENDS "${ARG_TABLE}" "${_corvane_interface_script}"
      COMMENT "Generating the core boundary's contract from the interface table"
      VERBATIM)
  endfunction()
  return()
endif()

cmake_policy(VERSION 3.25)
foreach(var TABLE CORE_SOURCE EXPORTS APP_HEADER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CorvaneInterface.cmake: ${var} is not set")
  endif()
endforeach()

file(STRINGS "${TABLE}" lines)
set(version "")
set(entries "")          # export suffixes (<kind>_<object>_<operation>) in table order
set(objects "")
set(previous_group -1)
set(previous_key "")
set(previous_object "")
foreach(raw IN LISTS lines)
  string(STRIP "${raw}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "^contract ([0-9]+)$")
    set(version "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT line MATCHES "^(func|method|constructor) ([a-z]+|-) ([a-z0-9_]+) (sync|async) \\(.*\\) -> [A-Za-z0-9_<>]+( throws [A-Za-z]+)?$")
    message(FATAL_ERROR "${TABLE}: malformed line: ${line}")
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(object "${CMAKE_MATCH_2}")
  set(operation "${CMAKE_MATCH_3}")
  if(kind STREQUAL "func")
    if(NOT object STREQUAL "-")
      message(FATAL_ERROR "${TABLE}: a function has no object: ${line}")
    endif()
    set(suffix "func_${operation}")
    set(group 0)
  else()
    if(object STREQUAL "-")
      message(FATAL_ERROR "${TABLE}: ${kind} without an object: ${line}")
    endif()
    set(suffix "${kind}_${object}_${operation}")
    list(APPEND objects "${object}")
    if(kind STREQUAL "constructor")
      set(group 3)
    elseif(object MATCHES "^native")
      set(group 2)
    else()
      set(group 1)
    endif()
  endif()
  # The host checks in table order, so the table must already stand in the check's order.
  set(key "${object} ${operation}")
  if(group LESS previous_group)
    message(FATAL_ERROR "${TABLE}: out of order: ${line}")
  elseif(group EQUAL previous_group)
    if(group EQUAL 2)
      if(object STRLESS previous_object)
        message(FATAL_ERROR "${TABLE}: host interfaces out of order: ${line}")
      endif()
    elseif(NOT previous_key STRLESS key)
      message(FATAL_ERROR "${TABLE}: out of alphabetical order: ${line}")
    endif()
  endif()
  if(suffix IN_LIST entries)
    message(FATAL_ERROR "${TABLE}: listed twice: ${line}")
  endif()
  set(previous_group ${group})
  set(previous_key "${key}")
  set(previous_object "${object}")
  string(SHA256 digest "${line}")
  string(SUBSTRING "${digest}" 0 4 head)
  math(EXPR checksum_${suffix} "0x${head}" OUTPUT_FORMAT DECIMAL)
  list(APPEND entries "${suffix}")
endforeach()
if(version STREQUAL "")
  message(FATAL_ERROR "${TABLE}: no contract line")
endif()
list(REMOVE_DUPLICATES objects)

set(notice "Generated from the interface table by cmake/CorvaneInterface.cmake; do not edit.")

# The core's side.
set(core "// ${notice}\n#include <cstdint>\n\n#define CORVANE_FFI_EXPORT __attribute__((visibility(\"default\")))\n\nextern \"C\" {\n")
string(APPEND core "CORVANE_FFI_EXPORT std::uint32_t corvane_chat_ffi_contract_version(void);\n")
foreach(suffix IN LISTS entries)
  string(APPEND core "CORVANE_FFI_EXPORT std::uint16_t corvane_chat_ffi_checksum_${suffix}(void);\n")
endforeach()
string(APPEND core "\nstd::uint32_t corvane_chat_ffi_contract_version(void) { return ${version}; }\n")
foreach(suffix IN LISTS entries)
  string(APPEND core "std::uint16_t corvane_chat_ffi_checksum_${suffix}(void) { return ${checksum_${suffix}}; }\n")
endforeach()
string(APPEND core "}\n")

# Every export of the shared library: the table's operations and checksums, clone and free of every
# object and host interface, registration of every host interface's table, the buffers, the futures
# and the contract version.
set(symbols corvane_chat_ffi_contract_version corvane_chat_ffi_buffer_alloc corvane_chat_ffi_buffer_from_bytes
            corvane_chat_ffi_buffer_free corvane_chat_ffi_buffer_reserve)
foreach(suffix IN LISTS entries)
  list(APPEND symbols "corvane_chat_ffi_fn_${suffix}" "corvane_chat_ffi_checksum_${suffix}")
endforeach()
foreach(object IN LISTS objects)
  list(APPEND symbols "corvane_chat_ffi_fn_clone_${object}" "corvane_chat_ffi_fn_free_${object}")
  if(object MATCHES "^native")
    list(APPEND symbols "corvane_chat_ffi_fn_init_callback_vtable_${object}")
  endif()
endforeach()
foreach(kind u8 i8 u16 i16 u32 i32 u64 i64 f32 f64 pointer buffer void)
  foreach(verb poll cancel complete free)
    list(APPEND symbols "corvane_chat_ffi_future_${verb}_${kind}")
  endforeach()
endforeach()
list(SORT symbols)
list(JOIN symbols "\n" exports)

# The host's side.
set(app "// ${notice}\n#pragma once\n\n#include <cstdint>\n\nextern \"C\" {\n")
foreach(suffix IN LISTS entries)
  string(APPEND app "std::uint16_t corvane_chat_ffi_checksum_${suffix}(void);\n")
endforeach()
string(APPEND app "}\n\nnamespace corvane::ffi_contract {\n\n")
string(APPEND app "inline constexpr std::uint32_t kContractVersion = ${version};\n\n")
string(APPEND app "struct ExpectedChecksum {\n  const char* name;\n  std::uint16_t (*read)();\n  std::uint16_t value;\n};\n\n")
string(APPEND app "// In the order in which the start-up check compares them.\n")
string(APPEND app "inline constexpr ExpectedChecksum kExpectedChecksums[] = {\n")
foreach(suffix IN LISTS entries)
  string(APPEND app "    {\"corvane_chat_ffi_checksum_${suffix}\", &corvane_chat_ffi_checksum_${suffix}, ${checksum_${suffix}}},\n")
endforeach()
string(APPEND app "};\n\n}  // namespace corvane::ffi_contract\n")

# Written only when changed, so that an unchanged table rebuilds nothing.
foreach(pair "CORE_SOURCE;core" "EXPORTS;exports" "APP_HEADER;app")
  list(GET pair 0 path_var)
  list(GET pair 1 text_var)
  file(CONFIGURE OUTPUT "${${path_var}}" CONTENT "${${text_var}}\n" @ONLY)
endforeach()
