#!/usr/bin/env bash
# Runs a sanitized test process, and runs it once more only when LeakSanitizer's own check crashed
# at the process's exit ("Tracer caught signal 11" and "LeakSanitizer has encountered a fatal
# error"): the runtime's thread-stopping tracer fails now and then on a busy machine, before it has
# looked at a single allocation, so such a run says nothing about the tests. A leak the check did
# find ("detected memory leaks"), a test that failed, or any other exit stands as it is.
#   leak_check_retry.sh COMMAND [ARG...]
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT

# Into a file, not a pipe: a process that crashed can leave a child of its (a local service)
# holding its output open, and a reader of a pipe would wait for that child for ever.
"$@" >"$output" 2>&1
status=$?
cat "$output"
if ((status != 0)) && grep -q "LeakSanitizer has encountered a fatal error" "$output" &&
  ! grep -q "LeakSanitizer: detected memory leaks" "$output" && ! grep -q "^\[  FAILED  \]" "$output"; then
  echo "leak_check_retry: the leak check itself crashed at exit; running the tests once more"
  "$@"
  status=$?
fi
exit "$status"
