#!/usr/bin/env bash
# Builds fuzz targets with clang 16 and libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-fuzz/: the build that scripts/fuzz.sh fuzzes in and that
# scripts/test.sh replays the kept inputs in.
#   scripts/build_fuzz.sh TARGET...     (corvane_fuzz_targets builds them all)
# At -O1 with line tables only, as the sanitized test build: fast enough to fuzz, and its findings
# still name every function and line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
CORVANE_BUILD_TARGETS="$*" CC=clang-16 CXX=clang++-16 "$root/scripts/build.sh" "$root/build-fuzz" \
  -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
