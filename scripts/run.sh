#!/usr/bin/env bash
# Sets up the machine, builds the program and the local chat service, and starts Corvane Chat
# against that service (corvane-devservice with its demo peers), signing in without a browser.
# A repeat run with nothing to build starts within seconds.
#   CORVANE_DEV_PORT  the service's port (8443)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh
# Only the program (with its PDF preview renderer) and the service: the tests and benchmarks are the
# test command's business.
CORVANE_BUILD_TARGETS="corvane-chat corvane-pdf-preview corvane-devservice" scripts/build.sh "$root/build" -DCORVANE_BENCH=OFF

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Corvane Chat is built (build/bin/corvane-chat), but there is no display (neither DISPLAY nor"
  echo "WAYLAND_DISPLAY is set), so it cannot open its window. Run this again in a desktop session."
  exit 1
fi

port=${CORVANE_DEV_PORT:-8443}
data="$HOME/.local/share/corvane-devservice"
program="$root/build/bin/corvane-chat"
mkdir -p "$data"

# The service: its sign-in tokens name the issuer with its port, so the port stays the same run to run.
# A service of this home that an earlier run started and that still runs on the same port is used
# as it is (the program then hands over to its running instance, which comes forward); only a
# service this run started ends with it.
log=$(mktemp)
service_pid=""
pid_file="$data/service.pid"
cleanup() {
  if [[ -n "$service_pid" ]] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid"
    wait "$service_pid" 2>/dev/null || true
    rm -f "$pid_file"
  fi
  rm -f "$log"
}
trap cleanup EXIT
# The pid of a corvane-devservice of this home on this port started by an earlier run, if it runs.
running_service() {
  [[ -s "$pid_file" ]] || return 1
  local pid
  pid=$(head -n 1 "$pid_file")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  local args
  # The error redirection comes first: a pid that has gone fails the input redirection itself.
  args=$(tr '\0' '\n' 2>/dev/null < "/proc/$pid/cmdline") || return 1
  [[ "$(head -n 1 <<< "$args")" == "$root/build/tools/devservice/server/corvane-devservice" ]] || return 1
  grep -qxF -- "$data" <<< "$args" && grep -qxF -- "$port" <<< "$args" || return 1
  echo "$pid"
}
if reused=$(running_service); then
  echo "Using the corvane-devservice already running for $data (pid $reused) on https://127.0.0.1:$port"
else
  "$root/build/tools/devservice/server/corvane-devservice" --port "$port" --data "$data" --seed demo > "$log" &
  service_pid=$!
  for _ in $(seq 1 300); do
    if grep -q "^listening on " "$log"; then break; fi
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "corvane-devservice ended before it listened (is port $port taken? CORVANE_DEV_PORT picks another):"
      cat "$log"
      exit 1
    fi
    sleep 0.1
  done
  if ! grep -q "^listening on " "$log"; then
    echo "corvane-devservice did not start listening within 30 seconds."
    exit 1
  fi
  echo "$service_pid" > "$pid_file"
  echo "$(head -n 1 "$log")"
fi

# The desktop entry of the built program, registered for the application's links (the browser's
# sign-in callback).
applications="$HOME/.local/share/applications"
mkdir -p "$applications"
sed "s|^Exec=.*|Exec=\"$program\" %u|" "$root/app/desktop/shell/com.corvane.chat.desktop" \
  > "$applications/com.corvane.chat.desktop"
if command -v update-desktop-database > /dev/null; then update-desktop-database "$applications" || true; fi
if command -v xdg-mime > /dev/null; then
  xdg-mime default com.corvane.chat.desktop x-scheme-handler/com.corvane.chat
fi

export CORVANE_CENTRAL_ISSUER="https://127.0.0.1:$port/api/auth"
export CORVANE_API_ROOT="https://127.0.0.1:$port/api"
export CORVANE_ALLOWED_DOMAIN=127.0.0.1
export CORVANE_CHAT_CLIENT_ID=corvane-chat-dev
export CORVANE_EXTRA_CA_FILE="$data/ca.pem"
export CORVANE_DEV_SIGN_IN=1

secrets_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}

# Without a Secret Service of the desktop's own, the demo gets one with a keyring of its own under
# the service's data folder, unlocked with a random password made on the first run and kept beside
# it (readable by this user only): no keyring dialog on the first or a later run, and nothing added
# to the desktop's own keyrings. It guards nothing that the user's files don't: it is the local
# demo's keyring, not a place for real secrets.
keyring_pid=""
start_demo_keyring() {
  local home="$data/keyring-home"
  mkdir -p -m 700 "$home"
  if [[ ! -s "$home/password" ]]; then
    rm -rf "$home/keyrings"
    (umask 077 && head -c 24 /dev/urandom | base64 > "$home/password")
  fi
  XDG_DATA_HOME="$home" gnome-keyring-daemon --foreground --unlock --components=secrets \
    < "$home/password" > /dev/null &
  keyring_pid=$!
  for _ in $(seq 1 100); do
    if secrets_on_bus; then return 0; fi
    sleep 0.05
  done
  echo "gnome-keyring did not take the Secret Service's name on the session bus."
  exit 1
}
stop_demo_keyring() {
  if [[ -n "$keyring_pid" ]] && kill -0 "$keyring_pid" 2>/dev/null; then kill "$keyring_pid"; fi
}

echo "Starting Corvane Chat. Sign in with any address, such as you@example.test."
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  # No session bus: one for this run, with the demo keyring on it. Both end with the program.
  export -f secrets_on_bus start_demo_keyring
  export data
  dbus-run-session -- bash -c 'start_demo_keyring; exec "$@"' corvane-chat "$program"
else
  if ! secrets_on_bus; then
    echo "No Secret Service on the session bus: starting one with a keyring for the demo."
    start_demo_keyring
    trap 'stop_demo_keyring; cleanup' EXIT
  fi
  "$program"
fi
