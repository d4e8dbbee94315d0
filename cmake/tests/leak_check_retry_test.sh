#!/usr/bin/env bash
# The retry wrapper runs a test process again only when LeakSanitizer's own check crashed at exit.
# Each case's fake process prints what a sanitized test process prints and exits as it would; the
# runs it took are counted in a file.
set -uo pipefail
wrapper="$(cd "$(dirname "$0")/.." && pwd)/leak_check_retry.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

crash=$'[  PASSED  ] 2 tests.\nTracer caught signal 11: addr=0xaa38\n==1==LeakSanitizer has encountered a fatal error.'
leak=$'[  PASSED  ] 2 tests.\n==1==ERROR: LeakSanitizer: detected memory leaks\n==1==LeakSanitizer has encountered a fatal error.'
failed=$'[  FAILED  ] Suite.Test\n==1==LeakSanitizer has encountered a fatal error.'
passed='[  PASSED  ] 2 tests.'

failures=0
# name, what the first run prints, its exit, what a second run prints, its exit, runs expected, exit expected
check() {
  local name=$1 first=$2 first_exit=$3 second=$4 second_exit=$5 want_runs=$6 want_exit=$7
  local count="$work/$name.runs"
  : >"$count"
  cat >"$work/fake" <<FAKE
#!/usr/bin/env bash
echo run >>"$count"
if [[ \$(wc -l <"$count") -eq 1 ]]; then printf '%s\n' "$first"; exit $first_exit; fi
printf '%s\n' "$second"; exit $second_exit
FAKE
  chmod +x "$work/fake"
  "$wrapper" "$work/fake" >/dev/null 2>&1
  local got_exit=$? got_runs
  got_runs=$(wc -l <"$count")
  if [[ $got_runs != "$want_runs" || $got_exit != "$want_exit" ]]; then
    echo "FAIL $name: $got_runs runs, exit $got_exit (wanted $want_runs runs, exit $want_exit)"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "a passing run runs once" "$passed" 0 "$passed" 0 1 0
check "a crashed leak check runs again, and its second run decides" "$crash" 1 "$passed" 0 2 0
check "a second crash stands" "$crash" 1 "$crash" 1 2 1
check "a leak found stands" "$leak" 1 "$passed" 0 1 1
check "a failed test stands" "$failed" 1 "$passed" 0 1 1
check "another failure stands" "Segmentation fault" 139 "$passed" 0 1 139
# A process that leaves a child holding its output open (a crashed test's local service) ends the
# wrapper with its own exit; the wrapper does not wait for the child.
cat >"$work/leaves-child" <<FAKE
#!/usr/bin/env bash
sleep 600 &
echo \$! >"$work/child"
echo "[  FAILED  ] Suite.Test"
exit 1
FAKE
chmod +x "$work/leaves-child"
"$wrapper" "$work/leaves-child" >/dev/null 2>&1
got_exit=$?
kill "$(cat "$work/child")" 2>/dev/null
if [[ $got_exit != 1 ]]; then
  echo "FAIL a child left holding the output: exit $got_exit (wanted 1)"
  failures=$((failures + 1))
else
  echo "ok   a child left holding the output"
fi

exit $((failures > 0))
