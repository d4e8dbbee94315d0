#!/usr/bin/env bash
# Sets up the machine, checks the modules' layering, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test there; then builds the fuzz targets with clang and
# libFuzzer under the same sanitizers and runs each over its kept inputs once. One build runs the
# tests: a second, unsanitized build of the same code would double the compile time and find nothing
# the sanitized one misses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh --fuzz

# The two builds take about 15 GB: a run that stops with "No space left on device" says so here
# first, with what the disk had when it began.
echo "disk: $(df -Ph "$root" | awk 'NR == 2 { print $4 " free of " $2 " on " $6 }')"

# Each step's wall time and the CPU time its commands used (user and system), printed as the next
# step starts and again, all together, at the end, so that a CI log shows where the time went.
step_started=$SECONDS
step_name=""
step_lines=()
# The user and system time of this shell and of the commands it waited for, from /proc. A process
# that outlives its parent unwaited (a daemon a test starts, say) is not in it; the machine's own
# busy time over the same span is printed beside it, which equals it when the run is alone.
cpu_seconds() {
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13 + $14 + $15) / tick }' "/proc/$$/stat"
}
machine_cpu_seconds() {
  awk -v tick="$(getconf CLK_TCK)" '$1 == "cpu" { print ($2 + $3 + $4 + $7 + $8) / tick }' /proc/stat
}
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", a - b }'; }
run_started=$SECONDS
run_cpu=$(cpu_seconds)
run_machine_cpu=$(machine_cpu_seconds)
step_cpu=$run_cpu
step_machine_cpu=$run_machine_cpu
step() {
  local cpu machine_cpu line
  cpu=$(cpu_seconds)
  machine_cpu=$(machine_cpu_seconds)
  if [[ -n "$step_name" ]]; then
    line="$step_name: $((SECONDS - step_started)) s, CPU $(difference "$cpu" "$step_cpu") s"
    line+=" (machine $(difference "$machine_cpu" "$step_machine_cpu") s)"
    step_lines+=("$line")
    echo "-- $line"
  fi
  step_name=$1
  step_started=$SECONDS
  step_cpu=$cpu
  step_machine_cpu=$machine_cpu
  [[ -n "$step_name" ]] && echo "== $step_name"
  return 0
}
summary() {
  local cpu machine_cpu
  cpu=$(cpu_seconds)
  machine_cpu=$(machine_cpu_seconds)
  echo "== time per step (wall, CPU = user + system; machine = every process's, this run's alone only when it runs alone)"
  printf '  %s\n' "${step_lines[@]}"
  echo "  whole run: $((SECONDS - run_started)) s, CPU $(difference "$cpu" "$run_cpu") s (machine $(difference "$machine_cpu" "$run_machine_cpu") s)"
}

step "include layering"
scripts/check_includes.sh

jobs=$(nproc)
step "build (AddressSanitizer, UndefinedBehaviorSanitizer)"
# At -O1 with line tables only: the sanitizers' own advice for their builds, and about half the
# compile time of -O2 with full debug information; reports still name every function and line.
# The test sources themselves at -O0 without debug information: they are more than half of what
# is compiled, and the code they test keeps -O1. The benchmarks build here too, so that they keep
# building: only their own sources are compiled on top of the libraries the tests need anyway.
scripts/build.sh "$root/build-sanitize" -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCORVANE_TEST_FLAGS="-O0;-g0"
step "tests under the sanitizers"
source scripts/sanitizer_options.sh
ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"

# ThreadSanitizer over the core boundary, the bridge and the application's task layer: a build of its
# own with only those test executables and what they link, at -O1 without debug information. It
# rebuilds the whole core under the sanitizer (about nine CPU-minutes with an empty compiler cache),
# more than CI's budget has left beside the steps above, so it runs only when asked (CORVANE_TSAN=1). Debian's Qt is not built with the
# sanitizer: scripts/tsan.supp names the few reports that lie wholly inside it.
if [[ "${CORVANE_TSAN:-0}" == 1 ]]; then
  step "build (ThreadSanitizer: ffi, bridge, appasync)"
  # GCC 12 reports std::variant's storage as maybe uninitialized in code the sanitizer instruments
  # (core/json); the build above checks every warning without it.
  tsan_flags="-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized"
  CORVANE_BUILD_TARGETS="corvane_ffi_tests corvane_ffi_library_tests corvane_chat_ffi corvane_app_bridge_tests
    corvane_app_bridge_abi_tests corvane_app_async_tests" \
    scripts/build.sh "$root/build-tsan" -DCORVANE_SANITIZE=OFF -DCORVANE_BENCH=OFF -DCORVANE_FUZZ_REPLAY=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g0 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="$tsan_flags" -DCMAKE_C_FLAGS="$tsan_flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
  step "tests under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
    ctest --test-dir "$root/build-tsan" -L 'ffi|bridge|appasync' --output-on-failure --parallel "$jobs"
fi

step "fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
# The one build of the fuzz targets here, without the coverage instrumentation that only a fuzz run
# needs (scripts/fuzz.sh fuzzes in a build of its own): each replays its kept inputs once, under
# the sanitizers, as the test labelled "fuzz".
scripts/build_fuzz.sh corvane_fuzz_targets
step "fuzz targets' kept inputs"
ctest --test-dir "$root/build-fuzz" -L fuzz --output-on-failure --parallel "$jobs"
step ""
summary
