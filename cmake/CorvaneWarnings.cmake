# Compiler flags for our own targets. Third-party headers come in as SYSTEM includes, so
# the warnings (and -Werror in CI) apply to our code only.
add_library(corvane_flags INTERFACE)
target_compile_options(corvane_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  # A function with external linkage and no declaration before it is either a helper that belongs
  # in an unnamed namespace or a definition whose header declares it differently.
  -Wmissing-declarations)
# In a unity batch every source is an included file, and GCC takes a type of an unnamed namespace
# used inside another type (a coroutine's frame, say) for one defined in a header; the warning is
# meant for headers only.
if(CORVANE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(corvane_flags INTERFACE -Wno-subobject-linkage)
endif()
# GCC 12 reports libstdc++'s own memcpy as overlapping whenever it inlines `"text" + std::string`
# at -O2 and above (GCC bug 105329): the finding is about the library's code,
# never ours, and comes and goes with inlining.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corvane_flags INTERFACE -Wno-restrict)
endif()
# At -O2 and above GCC 12 takes the storage of a moved-from std::variant or std::optional for
# uninitialized (GCC bug 80635 and its kin), in libstdc++'s code, wherever such a move is inlined.
# The sanitized build (-O1) and the debug build keep the warning and catch what is real; the
# program's own build (RelWithDebInfo at its default -O2) does not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(optimized_configs Release MinSizeRel)
  if(CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "-O[23s]")
    list(APPEND optimized_configs RelWithDebInfo)
  endif()
  string(JOIN "," optimized_configs ${optimized_configs})
  target_compile_options(corvane_flags INTERFACE $<$<CONFIG:${optimized_configs}>:-Wno-maybe-uninitialized>)
endif()
if(CORVANE_WERROR)
  target_compile_options(corvane_flags INTERFACE -Werror)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 hides std::expected from clang unless the concepts level is raised; clang 16
  # implements everything <expected> needs.
  target_compile_options(corvane_flags INTERFACE -D__cpp_concepts=202002L -Wno-macro-redefined)
  # Sized deallocation (operator delete with the size), which GCC has on by default and clang 16
  # declares only when asked.
  add_compile_options(-fsized-deallocation)
endif()

# mold links the many test executables in a fraction of the default linker's time. By default it
# links in a child process and lets the compiler driver return while that child still unmaps its
# files; nothing waits for the child, so its CPU time is counted nowhere (scripts/test.sh's figure
# left every link out). --no-fork links in the process the driver waits for.
# Two threads a link: the build keeps every core busy with compiles already, and mold's threads beyond
# two mostly wait for each other. Over the sanitized build's 78 links that takes a seventh off their
# CPU time, for a third more time per link.
option(CORVANE_MOLD "Link with mold when it is installed" ON)
if(CORVANE_MOLD)
  find_program(CORVANE_MOLD_PROGRAM mold)
  if(CORVANE_MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold -Wl,--no-fork -Wl,--thread-count=2)
  endif()
endif()

# Every sanitizer finding stops the program: a report that is printed and then ignored lets a
# test or a fuzz run pass over undefined behaviour.
if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # The sanitizers give every string literal and check site a descriptor holding pointers, so a
  # test executable carries about a million relative relocations; packed, they take the loader a
  # fraction of the time. Not with mold 1.10, which packs them without naming the C library's
  # version that reads packed relocations, so the loader refuses the program.
  if(NOT CORVANE_MOLD_PROGRAM)
    add_link_options(-Wl,-z,pack-relative-relocs)
  endif()
endif()
# libFuzzer's coverage feedback is what guides a fuzz run; replaying kept inputs runs each of them
# the same without it, and the instrumentation costs about a third of clang's compile time at -O0.
option(CORVANE_FUZZ_COVERAGE "Instrument the libFuzzer targets for coverage (needed to fuzz, not to replay inputs)" ON)
if(CORVANE_FUZZ)
  set(fuzz_coverage "")
  if(CORVANE_FUZZ_COVERAGE)
    set(fuzz_coverage "fuzzer-no-link,")
  endif()
  if(CORVANE_FUZZ_SANITIZE)
    add_compile_options(-fsanitize=${fuzz_coverage}address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  elseif(CORVANE_FUZZ_COVERAGE)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
