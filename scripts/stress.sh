#!/usr/bin/env bash
# Runs the tests over and over, to find a test that can fail without a fault before it lands.
#   scripts/stress.sh [-L LABEL] [-R REGEX] [-n REPEAT] [-j PARALLEL] [--hog] [--gtest-repeat K]
#                     [--build-dir DIR]
# In a build that is already there (the sanitized one of scripts/test.sh, build-sanitize/, unless
# --build-dir names another), two passes over the tests of the label or pattern (every test
# without one):
#  1. Every test runs REPEAT times (20 unless told), a test stopping at its first failure (CTest's
#     --repeat until-fail), PARALLEL at once (twice the processors unless told); each GoogleTest
#     process runs its tests in a new random order (GTEST_SHUFFLE), so a test that leans on what
#     another left behind fails.
#  2. The end-to-end executables' shards (names with "_e2e." or "EndToEnd") once more, each running
#     its tests K times in a row in one process (GTEST_REPEAT, 2 unless told), shuffled each time:
#     a test that fails the second time in a process, after its own leftovers, fails here.
# --hog keeps every processor busy beside the tests, one CPU-bound process each (stopped at the
# end, by their ids), so that a test that leans on timing or luck fails as it would on a loaded
# machine. The end lists each failing test and each pass's wall time; the exit status is non-zero
# when a test failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build_dir="$root/build-sanitize"
repeat=20
parallel=$(($(nproc) * 2))
gtest_repeat=2
hog=0
select=()
while (($# > 0)); do
  case "$1" in
    -L | -R) select+=("$1" "$2"); shift 2 ;;
    -n) repeat=$2; shift 2 ;;
    -j) parallel=$2; shift 2 ;;
    --hog) hog=1; shift ;;
    --gtest-repeat) gtest_repeat=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    -h | --help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "stress: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [[ ! -f "$build_dir/CTestTestfile.cmake" ]]; then
  echo "stress: no built tests in $build_dir; build them first (scripts/test.sh, or the README's build command)" >&2
  exit 2
fi

source "$root/scripts/sanitizer_options.sh"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

hogs=()
stop_hogs() {
  if ((${#hogs[@]} > 0)); then kill "${hogs[@]}" 2>/dev/null || true; fi
  hogs=()
}
trap stop_hogs EXIT
if ((hog)); then
  for ((i = 0; i < $(nproc); i++)); do
    yes >/dev/null &
    hogs+=($!)
  done
  echo "stress: ${#hogs[@]} CPU hogs running beside the tests"
fi

failed=()
lines=()
# One pass: runs CTest with the arguments, keeps the names of the tests that failed.
pass() {
  local name=$1 started=$SECONDS log status=0 before=${#failed[@]}
  shift
  log=$(mktemp)
  echo "== $name"
  ctest --test-dir "$build_dir" --output-on-failure "$@" 2>&1 | tee "$log" || status=$?
  # CTest lists each failed test as "  NNN - NAME (Failed)" after "The following tests FAILED:".
  while read -r test; do failed+=("$test ($name)"); done < <(
    sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p')
  rm -f "$log"
  lines+=("$name: $((SECONDS - started)) s")
  if ((status != 0 && ${#failed[@]} == before)); then failed+=("ctest ended with status $status ($name)"); fi
  return 0
}

GTEST_SHUFFLE=1 pass "every test $repeat times, $parallel at once" \
  --repeat until-fail:"$repeat" --parallel "$parallel" "${select[@]}"
# The selected tests that are end-to-end shards, as one exact pattern.
e2e=$(ctest --test-dir "$build_dir" -N "${select[@]}" | sed -n 's/^ *Test *#[0-9]*: //p' | grep -E '_e2e\.|EndToEnd' |
  sed 's/[.]/\\./g' | paste -sd '|' || true)
if [[ -n "$e2e" ]]; then
  GTEST_SHUFFLE=1 GTEST_REPEAT="$gtest_repeat" pass "end-to-end shards, $gtest_repeat runs in one process" \
    --parallel "$parallel" -R "^($e2e)\$"
fi
stop_hogs

echo "== stress: wall time per pass$( ((hog)) && echo ", with a CPU hog on every processor")"
printf '  %s\n' "${lines[@]}"
if ((${#failed[@]} > 0)); then
  echo "== stress: FAILED"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "== stress: every test passed"
