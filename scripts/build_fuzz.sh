#!/usr/bin/env bash
# Builds fuzz targets with clang 16 and libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#   scripts/build_fuzz.sh TARGET...               (corvane_fuzz_targets builds them all)
#   scripts/build_fuzz.sh --optimized TARGET...
# Plain: into build-fuzz/, at -O0 with line tables and without libFuzzer's coverage instrumentation,
# where scripts/test.sh replays the kept inputs: clang compiles it in about 60% of the time -O1
# takes, the instrumentation would add half again, and a replay runs every input under the
# sanitizers for seconds either way (it only cannot guide a fuzz run).
# --optimized: into build-fuzz-optimized/, at -O1 with line tables and coverage, where
# scripts/fuzz.sh fuzzes: several times the executions per second. Findings name every function and
# line in both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build-fuzz"
flags="-O0 -g1 -DNDEBUG"
coverage=OFF
if [[ "${1:-}" == "--optimized" ]]; then
  shift
  build_dir="$root/build-fuzz-optimized"
  flags="-O1 -g1 -DNDEBUG"
  coverage=ON
fi
CORVANE_BUILD_TARGETS="$*" CC=clang-16 CXX=clang++-16 "$root/scripts/build.sh" "$build_dir" \
  -DCORVANE_FUZZ=ON -DCORVANE_FUZZ_COVERAGE=$coverage -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags"
