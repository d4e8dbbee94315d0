#!/usr/bin/env bash
# Runs a command against a real Secret Service of its own: gnome-keyring-daemon on a private session
# bus, in a throw-away home whose login collection is unlocked from a password on stdin. Exits 77
# (a skipped test) only when the keyring or the bus daemon is not installed.
set -euo pipefail
for tool in gnome-keyring-daemon dbus-run-session; do
  if ! command -v "$tool" > /dev/null; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs gnome-keyring and dbus-daemon)"
    exit 77
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/home/data"
export XDG_CONFIG_HOME="$scratch/home/config" CORVANE_SECRET_SERVICE_TEST=1
unset XDG_CURRENT_DESKTOP DISPLAY WAYLAND_DISPLAY
# The keyring daemon dies with the private bus when the command ends.
exec dbus-run-session -- bash -c '
  printf "throw-away" | gnome-keyring-daemon --unlock --components=secrets > /dev/null
  exec "$@"' with_secret_service "$@"
