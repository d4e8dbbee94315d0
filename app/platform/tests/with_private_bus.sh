#!/usr/bin/env bash
# Runs a command on a private session bus of its own that can start no services, so that a
# service is there only when the test registers it. Exits 77 (a skipped test) only when the bus
# daemon is not installed.
set -euo pipefail
if ! command -v dbus-run-session > /dev/null; then
  echo "skipped: dbus-run-session is not installed (scripts/setup.sh installs dbus-daemon)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat > "$scratch/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export CORVANE_PLATFORM_PRIVATE_BUS=1
# Not exec: the trap removes the bus's folder once the command is done.
dbus-run-session --config-file="$scratch/session.conf" -- "$@"
