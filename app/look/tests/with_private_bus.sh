#!/usr/bin/env bash
# Runs a command on a private session bus of its own. Exits 77 (a skipped test) only when the bus
# daemon is not installed.
set -euo pipefail
if ! command -v dbus-run-session > /dev/null; then
  echo "skipped: dbus-run-session is not installed (scripts/setup.sh installs dbus-daemon)"
  exit 77
fi
export CORVANE_LOOK_PRIVATE_BUS=1
exec dbus-run-session -- "$@"
